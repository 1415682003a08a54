// qlcontrol: the card-control command. `settings` prints the product key of a root and every
// product setting with the value the programs read.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "control/report.h"
#include "sim/rootimage.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitRoot = 65;
constexpr const char* kExitCodes =
    "Exit codes: 0 done; 64 bad command line; 65 the root cannot be read, or another run holds it.";

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"qlcontrol: the board's card control on a virtual Windows 95 root"};
    app.footer(kExitCodes);
    app.require_subcommand(0, 1); // so that an unknown verb is named as such
    std::string root;
    app.add_option("--root", root, "the Windows root folder")->required();
    CLI::App* settings =
        app.add_subcommand("settings", "print the product key and every product setting, defaults marked");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qlcontrol: " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    if (app.get_subcommands().empty()) {
        std::cerr << "qlcontrol: a verb is required\n\n" << app.help();
        return kExitUsage;
    }

    const std::string failed = sim::WorkInExistingRoot(root, [&] {
        if (settings->parsed())
            PrintProductSettings(std::cout);
        return std::string();
    });
    if (!failed.empty()) {
        std::cerr << "qlcontrol: " << failed << "\n";
        return kExitRoot;
    }
    return 0;
}
