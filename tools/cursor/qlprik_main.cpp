// qlprik: runs the cursor tool QLPRIK in a Windows root from the installation folder, as the boot
// initialiser starts it, with a script of the user's steps beside it (the runner's script
// language); `winroot log ROOT` then shows the pointer's path.
#include "sim/tool_command.h"

int main(int argc, char** argv)
{
    const sim::ToolCommand tool = {
        "qlprik", "qlprik: run the cursor tool QLPRIK in a virtual Windows 95 root, on the virtual clock", "qlprik.exe",
        "QLPRIK's own (the last message's wParam: 0 after WM_DESTROY, and 0 when another instance runs or the run's "
        "time ends first)",
        "QLHOOKS.DLL"};
    return sim::ToolCommandMain(tool, argc, argv);
}
