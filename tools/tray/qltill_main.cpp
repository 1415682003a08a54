// qltill: runs the tray tool QLTILL in a Windows root from its installation folder, as the user
// starts it, with a script of the user's steps beside it ("tray left", "advance 500",
// "snap-tray modes", "menu \" 800x 600 256 Color\"").
#include "sim/tool_command.h"

int main(int argc, char** argv)
{
    const sim::ToolCommand tool = {
        "qltill", "qltill: run the display-mode tray tool QLTILL in a virtual Windows 95 root, on the virtual clock",
        "QLTILL.EXE",
        "QLTILL's own (0 after \"&Exit Tillard\", and 0 when it ends at its start: another instance runs, the "
        "display driver is not the product's, or Windows' Quick Res runs and the options say not to run beside it; "
        "0 too when the run's time ends first)",
        "QLBRG32.DLL"};
    return sim::ToolCommandMain(tool, argc, argv);
}
