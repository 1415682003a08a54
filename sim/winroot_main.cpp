// winroot: makes a fresh Windows 95 root for the stand-ins and shows what a root holds.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "sim/rootimage.h"

namespace {

constexpr int kUsage = 64; // unknown options, a missing DIR
constexpr int kRoot = 65;  // the root cannot be made or read, or another run holds it

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"winroot: a virtual Windows 95 root for the board's programs"};
    app.footer("Exit codes: 0 done; 64 bad command line; 65 the root cannot be made or read, or another run holds it.");
    app.require_subcommand(1);

    std::string dir;
    sim::NewRootOptions made;
    std::string language = "en", machine = "at";
    CLI::App* create = app.add_subcommand("new", "make a fresh Windows 95 in DIR (missing or empty)");
    create->add_option("DIR", dir, "the root folder")->required();
    create->add_option("--board", made.board, "board profile key")->capture_default_str();
    create->add_option("--lang", language, "language of Windows")->check(CLI::IsMember({"en", "ja"}))->capture_default_str();
    create->add_option("--machine", machine, "PC/AT or PC-98")->check(CLI::IsMember({"at", "pc98"}))->capture_default_str();
    create->add_option("--user", made.user, "a user with a profile folder");
    create->add_option("--dpi", made.dpi, "screen DPI")->check(CLI::IsMember({96u, 120u}))->capture_default_str();

    sim::DumpOptions shown;
    CLI::App* dump = app.add_subcommand("dump", "print what the root in DIR holds (everything when nothing is chosen)");
    dump->add_option("DIR", dir, "the root folder")->required();
    dump->add_flag("--tree", shown.tree, "files with sizes and in-use marks");
    dump->add_option("--ini", shown.iniFiles, "an INI file, as a Windows path");
    dump->add_option("--registry", shown.registryKeys, "a registry key, as REGEDIT4 text");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "winroot: " << e.what() << "\n\n" << app.help();
        return kUsage;
    }

    std::string error;
    if (create->parsed()) {
        made.language = language == "ja" ? win32::Language::Japanese : win32::Language::English;
        made.machine = machine == "pc98" ? win32::MachineKind::Pc98 : win32::MachineKind::PcAt;
        error = sim::CreateRoot(dir, made);
    } else {
        error = sim::DumpRoot(dir, shown, std::cout);
    }
    if (!error.empty()) {
        std::cerr << "winroot: " << error << "\n";
        return kRoot;
    }
    return 0;
}
