// qlcontrol: the card-control command. `settings` prints the product key of a root and every
// product setting with the value the programs read. The other verbs load QLCTL32 by name as a
// utility does, ask QlControl one question, and print the record field by field and the
// requests the display driver received for it.
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "control/qlctl32_report.h"
#include "control/report.h"
#include "platform/win32/display.h"
#include "platform/win32/memory.h"
#include "platform/win32/registry.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

using win32::DWORD;

// kExitZero is returned only when a verb ran and QlControl answered 0; the other codes come from
// main before or around the run.
constexpr int kExitDone = 0;
constexpr int kExitZero = 1;
constexpr int kExitUsage = 64;
constexpr int kExitRoot = 65;
constexpr int kExitLibrary = 66;
constexpr const char* kExitCodes =
    "Exit codes: 0 done (QlControl answered nonzero); 1 QlControl answered 0; 64 bad command line; 65 the root "
    "cannot be read, or another run holds it; 66 QLCTL32.DLL cannot be loaded in the root.";

// One QlControl call with its answer line.
DWORD Ask(QlControlProc control, const char* name, DWORD code, int sub, void* data, std::ostream& out)
{
    // The fourth argument is always 0, and the answer line shows the numeric code next to its
    // name.
    const DWORD answer = control(code, static_cast<DWORD>(sub), data, 0);
    out << "QlControl(" << code << " " << name << ", " << sub << ") = " << answer << "\n";
    return answer;
}

// What each verb takes from the command line.
struct Arguments {
    // The sub-code for the paths verb; the command line limits it to 1 to 5.
    int paths = 0;
    std::vector<int> numbers; // position, cursor size, colours, display mode, power
    std::string gammaFile;
    std::vector<win32::BYTE> gamma; // read before any call
};

using Verb = std::function<DWORD(QlControlProc, const Arguments&, std::ostream&)>;

DWORD Probe(QlControlProc control, const Arguments&, std::ostream& out)
{
    // No record is passed, so only the answer shows whether the library responds.
    return Ask(control, "QLC_BOARD", QLC_BOARD, QLS_GET, nullptr, out);
}

// A record read with GET and printed field by field.
template <typename Record, void (*print)(const Record&, std::ostream&)>
DWORD Read(QlControlProc control, const char* name, DWORD code, std::ostream& out)
{
    // Zeroed first, so a field QlControl does not fill prints as 0.
    Record record{};
    const DWORD answer = Ask(control, name, code, QLS_GET, &record, out);
    print(record, out);
    return answer;
}

DWORD Board(QlControlProc control, const Arguments&, std::ostream& out)
{
    return Read<QlBoardId, PrintQlBoardId>(control, "QLC_BOARD", QLC_BOARD, out);
}

DWORD Info(QlControlProc control, const Arguments&, std::ostream& out)
{
    return Read<QlInfo, PrintQlInfo>(control, "QLC_INFO", QLC_INFO, out);
}

DWORD Mode(QlControlProc control, const Arguments&, std::ostream& out)
{
    return Read<QlModeInfo, PrintQlModeInfo>(control, "QLC_MODE", QLC_MODE, out);
}

DWORD Modes(QlControlProc control, const Arguments&, std::ostream& out)
{
    DWORD first = 0;
    // SIZE writes a first word with the entry count in the high 16 bits and the entry length in
    // the low 16: 0x00030008 is 3 entries of 8 bytes.
    const DWORD size = Ask(control, "QLC_MODE_LIST", QLC_MODE_LIST, QLS_SIZE, &first, out);
    out << "  first word = " << first << " (count " << (first >> 16) << ", entry length " << (first & 0xFFFF) << ")\n";
    std::vector<QlModeEntry> entries(first >> 16);
    // The list record carries a DWORD address rather than a pointer, so the vector is registered
    // for the call; with no entries 0 is passed.
    const DWORD address = entries.empty() ? 0 : win32::RegisterAddressBlock(entries.data(), entries.size() * 8);
    QlModeList list{};
    list.entries = address;
    const DWORD answer = Ask(control, "QLC_MODE_LIST", QLC_MODE_LIST, QLS_GET, &list, out);
    // Only the address mapping ends here; the vector stays valid for printing.
    if (address)
        win32::ReleaseAddressBlock(address);
    if (answer)
        PrintQlModeList(list, entries.data(), out);
    // Nonzero only when both the SIZE and the GET call answered nonzero.
    return size && answer;
}

DWORD Paths(QlControlProc control, const Arguments& a, std::ostream& out)
{
    char path[QL_PATH_SIZE] = {};
    // The sub-code is the path number itself (1 to 5), not SIZE, GET, SET or QUERY.
    const DWORD answer = Ask(control, "QLC_PATHS", QLC_PATHS, a.paths, path, out);
    out << "  \"" << path << "\"\n";
    return answer;
}

DWORD Position(QlControlProc control, const Arguments& a, std::ostream& out)
{
    QlPosition position{};
    // expected(2) means the option is either absent or has both numbers, so two numbers select SET
    // and none select GET.
    const bool set = a.numbers.size() == 2;
    if (set) {
        // Values are narrowed to 16 bits without a range check: 70000 becomes 4464.
        position.x = static_cast<int16_t>(a.numbers[0]);
        position.y = static_cast<int16_t>(a.numbers[1]);
    }
    const DWORD answer = Ask(control, "QLC_POSITION", QLC_POSITION, set ? QLS_SET : QLS_GET, &position, out);
    PrintQlPosition(position, out);
    return answer;
}

DWORD CursorSize(QlControlProc control, const Arguments& a, std::ostream& out)
{
    // The option is required with exactly one value, so numbers holds it.
    DWORD size = static_cast<DWORD>(a.numbers.at(0));
    const DWORD answer = Ask(control, "QLC_CURSOR_SIZE", QLC_CURSOR_SIZE, QLS_SET, &size, out);
    out << "  size = " << size << "\n";
    return answer;
}

DWORD CursorColors(QlControlProc control, const Arguments& a, std::ostream& out)
{
    QlCursorColors colors{};
    for (int i = 0; i < 3; ++i) {
        // Numbers 0 to 2 are the margin and 3 to 5 the body; the 0 to 255 range check keeps each
        // byte cast exact.
        colors.margin[i] = static_cast<win32::BYTE>(a.numbers.at(i));
        colors.body[i] = static_cast<win32::BYTE>(a.numbers.at(3 + i));
    }
    const DWORD answer = Ask(control, "QLC_CURSOR_COLOR", QLC_CURSOR_COLOR, QLS_SET, &colors, out);
    PrintQlCursorColors(colors, out);
    return answer;
}

DWORD Gamma(QlControlProc control, const Arguments& a, std::ostream& out)
{
    QlGammaRamp ramp{};
    // An empty vector means no FILE was given, so the verb reads; ReadGammaFile has already
    // required a given file to be exactly one ramp long.
    const bool set = !a.gamma.empty();
    if (set)
        std::memcpy(&ramp, a.gamma.data(), sizeof ramp);
    const DWORD answer = Ask(control, "QLC_GAMMA", QLC_GAMMA, set ? QLS_SET : QLS_GET, &ramp, out);
    PrintQlGammaRamp(ramp, out);
    return answer;
}

DWORD DisplayMode(QlControlProc control, const Arguments& a, std::ostream& out)
{
    // The record is ordered depth, width, height, rate while the command line gives W H BPP RATE,
    // so index 2 comes first.
    QlDisplayMode mode{static_cast<int16_t>(a.numbers.at(2)), static_cast<int16_t>(a.numbers.at(0)),
                       static_cast<int16_t>(a.numbers.at(1)), static_cast<int16_t>(a.numbers.at(3))};
    const DWORD answer = Ask(control, "QLC_DISPLAY_MODE", QLC_DISPLAY_MODE, QLS_SET, &mode, out);
    PrintQlDisplayMode(mode, out);
    return answer;
}

DWORD Power(QlControlProc control, const Arguments& a, std::ostream& out)
{
    DWORD value = static_cast<DWORD>(a.numbers.at(0));
    // No record comes back, so only the answer line is printed.
    return Ask(control, "QLC_POWER", QLC_POWER, QLS_SET, &value, out);
}

DWORD Capture(QlControlProc control, const Arguments&, std::ostream& out)
{
    char file[QL_CAPTURE_FILE_SIZE] = {}, description[QL_CAPTURE_DESCRIPTION_SIZE] = {};
    // QlCaptureNames holds two DWORD addresses, so both buffers are registered for the call and
    // released before they are printed.
    const DWORD fileAddress = win32::RegisterAddressBlock(file, sizeof file);
    const DWORD descriptionAddress = win32::RegisterAddressBlock(description, sizeof description);
    QlCaptureNames names{fileAddress, descriptionAddress};
    const DWORD answer = Ask(control, "QLC_CAPTURE", QLC_CAPTURE, QLS_GET, &names, out);
    win32::ReleaseAddressBlock(fileAddress);
    win32::ReleaseAddressBlock(descriptionAddress);
    out << "  fileName = \"" << file << "\"\n  description = \"" << description << "\"\n";
    return answer;
}

DWORD Restart(QlControlProc control, const Arguments&, std::ostream& out)
{
    return Ask(control, "QLC_RESTART", QLC_RESTART, QLS_GET, nullptr, out);
}

struct VerbRow {
    const char* name;
    const char* help;
    Verb run;
};
// main pairs kVerbs[i] with verbs[i] by index, so this order is also the order the subcommands are
// added in.
const VerbRow kVerbs[] = {
    {"probe", "QlControl(0, 0, null, 0), as every utility asks first", Probe},
    {"board", "the board identification record", Board},
    {"info", "the information record", Info},
    {"mode", "the current mode record", Mode},
    {"modes", "the mode list: its size, then every entry", Modes},
    {"paths", "a path query, N = 1 to 5", Paths},
    {"position", "the stored position of the current mode; with X Y, store and apply it", Position},
    {"cursor-size", "set the hardware cursor's size N", CursorSize},
    {"cursor-colors", "set the cursor's margin R G B and body R G B", CursorColors},
    {"gamma", "the gamma ramp; with FILE (768 bytes: red, green, blue), write and enable it", Gamma},
    {"display-mode", "change the display mode to W H BPP RATE", DisplayMode},
    {"power", "pass the power value N to the driver", Power},
    {"capture", "the video capture driver's names", Capture},
    {"restart", "restart Windows", Restart},
};

// Reads the whole file as bytes; a file that cannot be opened or is not exactly
// sizeof(QlGammaRamp) bytes leaves a reason in why.
bool ReadGammaFile(const std::string& file, std::vector<win32::BYTE>& bytes, std::string& why)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot read " + file;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof(QlGammaRamp)) {
        why = file + " holds " + std::to_string(bytes.size()) + " bytes; a ramp is 768";
        return false;
    }
    return true;
}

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
    Arguments arguments;
    std::vector<CLI::App*> verbs;
    for (const VerbRow& verb : kVerbs)
        verbs.push_back(app.add_subcommand(verb.name, verb.help));
    auto verb = [&](const char* name) { return app.get_subcommand(name); };
    // Every verb writes into the one Arguments; at most one verb is parsed, so their options never
    // mix.
    verb("paths")->add_option("N", arguments.paths, "1 to 5")->required()->check(CLI::Range(1, 5));
    verb("position")->add_option("X Y", arguments.numbers, "the position")->expected(2);
    verb("cursor-size")->add_option("N", arguments.numbers, "pixels")->required()->expected(1);
    verb("cursor-colors")
        ->add_option("COLORS", arguments.numbers, "R G B R G B")
        ->required()
        ->expected(6)
        ->check(CLI::Range(0, 255));
    // FILE is optional: without it the gamma verb reads the ramp instead of writing one.
    verb("gamma")->add_option("FILE", arguments.gammaFile, "768 bytes: red, green, blue");
    verb("display-mode")->add_option("MODE", arguments.numbers, "W H BPP RATE")->required()->expected(4);
    verb("power")->add_option("N", arguments.numbers, "the value")->required()->expected(1);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qlcontrol: " << e.what() << "\n\n" << app.help();
        return kExitUsage;
    }
    // require_subcommand(0, 1) also accepts no verb, so that case is refused here.
    if (app.get_subcommands().empty()) {
        std::cerr << "qlcontrol: a verb is required\n\n" << app.help();
        return kExitUsage;
    }
    std::string why;
    // The gamma file is read before the root is opened, so a bad file ends with exit 64 and no
    // call is made.
    if (!arguments.gammaFile.empty() && !ReadGammaFile(arguments.gammaFile, arguments.gamma, why)) {
        std::cerr << "qlcontrol: " << why << "\n";
        return kExitUsage;
    }

    int exitCode = kExitDone;
    // A non-empty string from this run, whether from the lambda or from opening the root, ends
    // with exit 65.
    const std::string failed = sim::WorkInExistingRoot(root, [&] {
        // The settings verb prints from the registry and never loads the library.
        if (settings->parsed()) {
            PrintProductSettings(std::cout);
            return std::string();
        }
        sim::RegisterRunnerImages();
        QlctlLoaded loaded = LoadQlctl32();
        if (!loaded.control) {
            std::cerr << "qlcontrol: QLCTL32.DLL cannot be loaded in the root\n";
            exitCode = kExitLibrary;
            return std::string();
        }
        // Only requests traced after this mark belong to this run and are printed.
        const size_t mark = win32::DisplayTrace().size();
        for (size_t i = 0; i < std::size(kVerbs); ++i)
            if (verbs[i]->parsed())
                exitCode = kVerbs[i].run(loaded.control, arguments, std::cout) ? kExitDone : kExitZero;
        // The library is freed before the trace is read, so requests made while it unloads are
        // listed too.
        FreeQlctl32(loaded);
        const std::vector<std::string> trace = win32::DisplayTrace();
        std::cout << "driver requests:" << (trace.size() > mark ? "\n" : " none\n");
        for (size_t i = mark; i < trace.size(); ++i)
            std::cout << "  " << trace[i] << "\n";
        // Saves the registry back to the root so settings the library wrote are kept; a save error
        // becomes the failure message.
        return win32::RegistrySaveToRoot().error;
    });
    if (!failed.empty()) {
        std::cerr << "qlcontrol: " << failed << "\n";
        return kExitRoot;
    }
    return exitCode;
}
