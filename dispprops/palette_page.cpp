/*
 * Runs the palette page, which edits a colour ramp for each channel through two scroll bars in
 * gamma, S-curve, brightness-and-contrast or custom mode, and sends the ramp in effect to the
 * board through qlp.qlControl. All state lives in qps and a buffer allocated in WM_INITDIALOG and
 * freed in WM_DESTROY, and every handler does nothing while that buffer is null. A bar move
 * changes a parameter array, then recomputes one stage, composes, sends the ramp, redraws and
 * marks the sheet changed. While cmdNoCalc is set, the composed ramp stays as loaded until a bar
 * moves. Apply writes to the registry, Cancel reloads from it, and Save and Load use INI files.
 */
#include "dispprops/palette_page.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "control/formats.h"
#include "dispprops/qlprops.h"
#include "platform/win32/controls.h"
#include "platform/win32/filedlg.h"
#include "platform/win32/memory.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/propsheet.h"

using namespace win32;

// The parameter rows below take addresses inside this object during static initialisation.
QpState qps;

namespace {

// The handle is kept so Destroy can unlock and free it, and qps.buffer is its locked pointer.
HGLOBAL workMemory;
// Create fills this with the key path of the ramp values.
char paletteKey[2 * QL_PATH_SIZE];

struct PaletteTexts {
    const char* caption;
    const char* noMemory;
    const char* noDepth;
    const char* reverse;
    const char* normal;
    const char* filter; // '|' ends each string
    const char* loseData;
    const char* loadCaption;
};
constexpr PaletteTexts kTexts[] = {
    {"Quill Palette", "メモリが確保できません。", "現在使用している色数ではパレット機能を使用できません。", "Re&verse",
     "&Normal", "INI ﾌｧｲﾙ(*.INI)|*.INI|すべてのﾌｧｲﾙ(*.*)|*.*|", "現在の設定を保存していません。\nよろしいですか？",
     "パレットデータのロード"},
    {"Quill Palette", "No sufficient memory..", "This Colordepth is not supported.", "Re&verse", "&Normal",
     "INI|*.INI|ALL|*.*|", "Palette data will be lost.\nOk?", "Load palette data"},
};
// Japanese uses entry 0, and every other language uses entry 1.
const PaletteTexts& Texts() { return kTexts[qlp.language == QL_LANG_JAPANESE ? 0 : 1]; }

// Help topics by control.
constexpr DWORD kHelp[] = {1081, 51, 1094, 50, 1073, 48, 1074, 49, 1077, 36, 1078, 37, 1079, 38, 1080, 39,
                           1088, 40, 1089, 41, 1090, 42, 1091, 43, 1084, 47, 1085, 46, 1086, 45, 1087, 44,
                           0,    0};

// The parameter arrays as rows, in the order of the registry values.
struct ParameterRow {
    QlsRow row;
    int* values;
};
// Each row moves one array of four values, which ReadStore, WriteStore, ReadFile and WriteFile
// loop over.
const ParameterRow kParameters[] = {
    {QLS_VSB_GAMMA, qps.vsbGamma}, {QLS_HSB_S, qps.hsbS},   {QLS_VSB_S, qps.vsbS},
    {QLS_HSB_CB, qps.hsbCB},       {QLS_VSB_CB, qps.vsbCB},
};

// The arrays each bar edits in each kind (null where the bar is hidden).
int* FirstArray(int mode)
{
    // Custom mode yields null from both functions, so both bars are hidden.
    return mode == QPM_GAMMA ? qps.vsbGamma : mode == QPM_SCURVE ? qps.hsbS : mode == QPM_BC ? qps.hsbCB : nullptr;
}
int* SecondArray(int mode) { return mode == QPM_SCURVE ? qps.vsbS : mode == QPM_BC ? qps.vsbCB : nullptr; }

// Sends the reversed block when cmdRev is set, and otherwise the final block.
void SendRamp() { qlp.qlControl(QLC_GAMMA, QLS_SET, const_cast<BYTE*>(QpRampInEffect(qps)), 0); }

// Tells the sheet the page has changed, which enables Apply.
void Changed(HWND page) { SendMessage(GetParent(page), PSM_CHANGED, WPARAM(page), 0); }

// Fills the stage blocks of R, G and B without composing, so the final block keeps whatever ramp
// was placed there.
void ComputeAllStages()
{
    for (int plane = QPP_R; plane <= QPP_B; ++plane)
        for (int mode = QPM_GAMMA; mode <= QPM_BC; ++mode)
            QpComputeStage(qps, mode, plane);
}

// The ramp into the block it belongs to, the other block its complement.
void PlaceRamp(const BYTE* ramp, bool reversed)
{
    // The ramp spans the channel tables in a row. A reversed one is complemented back, so the
    // final block always holds the normal ramp and the mirror then rebuilds the reversed one.
    BYTE* final = QpTable(qps.buffer, QPB_FINAL, 0);
    for (int i = 0; i < QLS_RAMP_BYTES; ++i)
        final[i] = BYTE(reversed ? 255 - ramp[i] : ramp[i]);
    QpMirror(qps.buffer);
}

// The stored ramp is the one that was in effect, saved with the reverse flag, so reading undoes
// that before the ramp is placed.
void ReadStore()
{
    qps.selPlane = QlsGetRowNumber(qlp.productKey, QLS_SEL_PLANE);
    qps.selMode = QlsGetRowNumber(qlp.productKey, QLS_SEL_MODE);
    qps.cmdRev = QlsGetRowNumber(qlp.productKey, QLS_CMD_REV) != 0;
    qps.cmdNoCalc = QlsGetRowNumber(qlp.productKey, QLS_CMD_NO_CALC) != 0;
    for (const ParameterRow& p : kParameters)
        QlsGetFour(qlp.productKey, p.row, p.values);
    QpLimitParameters(qps);
    BYTE ramp[QLS_RAMP_BYTES];
    QlsGetRamp(paletteKey, ramp);
    PlaceRamp(ramp, QlsGetRowNumber(qlp.productKey, QLS_B_REVERSE) != 0);
}

void WriteStore()
{
    QlsPutRowNumber(qlp.productKey, QLS_SEL_PLANE, qps.selPlane);
    QlsPutRowNumber(qlp.productKey, QLS_SEL_MODE, qps.selMode);
    QlsPutRowNumber(qlp.productKey, QLS_CMD_REV, qps.cmdRev);
    QlsPutRowNumber(qlp.productKey, QLS_CMD_NO_CALC, qps.cmdNoCalc);
    for (const ParameterRow& p : kParameters)
        QlsPutFour(qlp.productKey, p.row, p.values);
    QlsPutRowNumber(qlp.productKey, QLS_B_REVERSE, qps.cmdRev);
    QlsPutRamp(paletteKey, QpRampInEffect(qps));
}

constexpr const char* kFileSection = "QuillPalette";
constexpr char kChannels[] = {'r', 'g', 'b'};
// Each channel is 8 blocks of 32 entries, 256 in all, giving 24 named ramp values in a file.
constexpr int kRampBlocks = 8, kRampBlockEntries = 32;

// Writes the parameters, the reverse flag and the ramp in effect. The selections and cmdNoCalc are
// not written to a file.
void WriteFile(const char* file)
{
    char text[QLS_RAMP_DIGITS + 1];
    for (const ParameterRow& p : kParameters) {
        QlsFormatFour(p.values, text);
        WritePrivateProfileString(kFileSection, QlsValues[p.row].name, text, file);
    }
    std::snprintf(text, sizeof text, "%d", int(qps.cmdRev));
    WritePrivateProfileString(kFileSection, QlsValues[QLS_B_REVERSE].name, text, file);
    const BYTE* ramp = QpRampInEffect(qps);
    for (int block = 0; block < kRampBlocks; ++block)
        for (int c = 0; c < 3; ++c) {
            char name[16];
            QlsRampValueName(kChannels[c], block, name, sizeof name);
            QlsEncodeRampBlock(ramp + c * QP_LEVELS + block * kRampBlockEntries, text);
            WritePrivateProfileString(kFileSection, name, text, file);
        }
}

// A missing parameter key takes its default. A missing ramp value reaches the decoder as empty
// text, together with its block's starting index.
void ReadFile(const char* file)
{
    char text[QLS_STRING_SIZE + 1];
    for (const ParameterRow& p : kParameters) {
        GetPrivateProfileString(kFileSection, QlsValues[p.row].name, QlsValues[p.row].defaultValue, text, sizeof text,
                                file);
        QlsParseFour(text, p.values);
    }
    QpLimitParameters(qps);
    qps.cmdRev = GetPrivateProfileInt(kFileSection, QlsValues[QLS_B_REVERSE].name, 0, file) != 0;
    BYTE ramp[QLS_RAMP_BYTES];
    for (int block = 0; block < kRampBlocks; ++block)
        for (int c = 0; c < 3; ++c) {
            char name[16];
            QlsRampValueName(kChannels[c], block, name, sizeof name);
            GetPrivateProfileString(kFileSection, name, "", text, sizeof text, file);
            QlsDecodeRampBlock(text, ramp + c * QP_LEVELS + block * kRampBlockEntries, block * kRampBlockEntries);
        }
    PlaceRamp(ramp, qps.cmdRev);
}

// The file dialogs start in the installation folder.
bool AskFile(HWND page, bool save, char* path, DWORD size)
{
    // The copy turns each '|' into a NUL, which gives the list of string pairs the file dialog
    // needs, ended by an empty string.
    char filter[128];
    std::snprintf(filter, sizeof filter, "%s", Texts().filter);
    for (char* c = filter; *c; ++c)
        if (*c == '|')
            *c = '\0';
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = page;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = qlp.destDir;
    ofn.lpstrDefExt = "INI";
    ofn.Flags = save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT
                     : OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // Clearing the path means the dialog opens with no file name, and the function returns false
    // on cancel.
    path[0] = 0;
    return save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
}

// The bar positions show the selected plane's entry, and a bar with no array for the mode is
// hidden.
void SetBars(HWND page)
{
    const int* first = FirstArray(qps.selMode);
    const int* second = SecondArray(qps.selMode);
    ShowWindow(GetDlgItem(page, IDC_QP_BAR1), first ? SW_SHOWNORMAL : SW_HIDE);
    ShowWindow(GetDlgItem(page, IDC_QP_BAR2), second ? SW_SHOWNORMAL : SW_HIDE);
    if (first)
        SetScrollPos(GetDlgItem(page, IDC_QP_BAR1), SB_CTL, first[qps.selPlane], 1);
    if (second)
        SetScrollPos(GetDlgItem(page, IDC_QP_BAR2), SB_CTL, second[qps.selPlane], 1);
}

void SetReverseText(HWND page)
{
    SetDlgItemText(page, IDC_QP_REVERSE, qps.cmdRev ? Texts().normal : Texts().reverse);
}

void Redraw(HWND page)
{
    for (int id : {IDC_QP_GRAPH, IDC_QP_DATA, IDC_QP_VIEW})
        InvalidateRect(GetDlgItem(page, id), nullptr, 1);
    for (int i = 0; i < QPP_COUNT; ++i)
        InvalidateRect(GetDlgItem(page, IDC_QP_W + i), nullptr, 1);
}

// Recompute the current kind's stage for the selected channel, compose and send.
void RecomputeAndApply()
{
    QpComputeStage(qps, qps.selMode, qps.selPlane);
    if (!qps.cmdNoCalc)
        QpCompose(qps.buffer, qps.selPlane);
    SendRamp();
}

// Editing with W selected sets all four entries.
void SetParameter(int* values, int value)
{
    if (qps.selPlane == QPP_W)
        for (int p = 0; p < QPP_COUNT; ++p)
            values[p] = value;
    else
        values[qps.selPlane] = value;
}

// Gamma lines step by 2 because the exponent changes only every second position. For example, 128
// goes to 130, t 65 and exponent 1.02. The thumb codes take the 16-bit position from the message.
void Scroll(HWND page, HWND bar, WORD code, int thumb)
{
    const bool first = GetDlgCtrlID(bar) == IDC_QP_BAR1;
    int* values = first ? FirstArray(qps.selMode) : SecondArray(qps.selMode);
    if (!values || !qps.buffer)
        return;
    const int max = first ? QP_BAR1_MAX : QP_BAR2_MAX;
    const int line = first && qps.selMode == QPM_GAMMA ? 2 : 1;
    int value = values[qps.selPlane];
    switch (code) {
    case SB_LINEUP: value -= line; break;
    case SB_LINEDOWN: value += line; break;
    case SB_PAGEUP: value -= 16; break;
    case SB_PAGEDOWN: value += 16; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: value = thumb; break;
    case SB_TOP: value = 0; break;
    case SB_BOTTOM: value = max; break;
    default: return;
    }
    value = value < 0 ? 0 : value > max ? max : value;
    SetParameter(values, value);
    SetScrollPos(bar, SB_CTL, value, 1);
    // Clearing this makes the compose rebuild the final ramp from the stages, which replaces any
    // loaded ramp.
    qps.cmdNoCalc = false;
    qps.modified = true;
    RecomputeAndApply();
    Redraw(page);
    Changed(page);
}

// Resets the arrays the current mode shows, or all five in custom mode, for the selected plane or
// for every plane under W. It then recomputes those stages and always composes.
void Default(HWND page)
{
    for (int* values : {qps.vsbGamma, qps.hsbS, qps.vsbS, qps.hsbCB, qps.vsbCB}) {
        const bool ofKind = qps.selMode == QPM_CUSTOM || values == FirstArray(qps.selMode) ||
                            values == SecondArray(qps.selMode);
        if (ofKind)
            SetParameter(values, QP_DEFAULT_PARAMETER);
    }
    for (int mode = QPM_GAMMA; mode <= QPM_BC; ++mode)
        if (qps.selMode == mode || qps.selMode == QPM_CUSTOM)
            QpComputeStage(qps, mode, qps.selPlane);
    QpCompose(qps.buffer, qps.selPlane);
    SendRamp();
    // After a reset, Load will not warn about losing data.
    qps.modified = false;
    SetBars(page);
    Redraw(page);
    Changed(page);
}

void Save(HWND page)
{
    char path[QL_PATH_SIZE];
    if (!AskFile(page, true, path, sizeof path))
        return;
    WriteFile(path);
    // The modified flag is cleared only when a file was actually chosen.
    qps.modified = false;
}

void Load(HWND page)
{
    if (qps.modified) {
        MessageBeep(MB_OK);
        if (MessageBox(page, Texts().loseData, Texts().loadCaption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return;
    }
    char path[QL_PATH_SIZE];
    if (!AskFile(page, false, path, sizeof path))
        return;
    ReadFile(path);
    // The stages are recomputed from the loaded parameters but not composed, so the file's ramp is
    // the one sent.
    qps.cmdNoCalc = true;
    qps.modified = false;
    SetBars(page);
    ComputeAllStages();
    SendRamp();
    Redraw(page);
    SetReverseText(page);
    Changed(page);
}

void Command(HWND page, int id)
{
    if (!qps.buffer)
        return;
    // The plane buttons and the mode radios are contiguous id ranges offset from W and from gamma.
    if (id >= IDC_QP_W && id < IDC_QP_W + QPP_COUNT) {
        qps.selPlane = id - IDC_QP_W;
        SetBars(page);
        Redraw(page);
    } else if (id >= IDC_QP_GAMMA && id < IDC_QP_GAMMA + QPM_COUNT) {
        qps.selMode = id - IDC_QP_GAMMA;
        // Changing mode keeps the current ramp until a bar moves.
        qps.cmdNoCalc = true;
        SetBars(page);
        Redraw(page);
    } else if (id == IDC_QP_SAVE) {
        Save(page);
    } else if (id == IDC_QP_LOAD) {
        Load(page);
    } else if (id == IDC_QP_DEFAULT) {
        Default(page);
    } else if (id == IDC_QP_REVERSE) {
        // Reverse only switches which block is sent, because QpMirror keeps both blocks in step.
        qps.cmdRev = !qps.cmdRev;
        SendRamp();
        SetReverseText(page);
        Changed(page);
    }
}

void Create(HWND page)
{
    // Zeroing qps and then setting enabled means the first Show disables the controls only if the
    // page is unusable.
    std::memset(&qps, 0, sizeof qps);
    qps.enabled = true;
    QlsRowKeyPath(qlp.productKey, QLS_RAMP_VALUES, paletteKey, sizeof paletteKey);
    QlsMigrateLegacyPalette(qlp.productKey);
    workMemory = GlobalAlloc(GHND, QP_BUFFER_SIZE);
    qps.buffer = workMemory ? static_cast<BYTE*>(GlobalLock(workMemory)) : nullptr;
    // If allocation fails, every later handler sees a null buffer. Show then disables the controls
    // without a second message.
    if (!qps.buffer) {
        MessageBox(page, Texts().noMemory, Texts().caption, MB_OK | MB_ICONWARNING);
        return;
    }
    ReadStore();
    ComputeAllStages();
    SetScrollRange(GetDlgItem(page, IDC_QP_BAR1), SB_CTL, 0, QP_BAR1_MAX, 0);
    SetScrollRange(GetDlgItem(page, IDC_QP_BAR2), SB_CTL, 0, QP_BAR2_MAX, 0);
    CheckRadioButton(page, IDC_QP_GAMMA, IDC_QP_GAMMA + QPM_COUNT - 1, IDC_QP_GAMMA + qps.selMode);
    SetBars(page);
    SetReverseText(page);
}

// Controls work only where the board has a ramp at this depth.
void Show(HWND page)
{
    // A nonzero query result means the board takes a ramp at this depth. The controls are toggled
    // only when that answer changes.
    const bool usable = qps.buffer && qlp.qlControl(QLC_GAMMA, QLS_QUERY, nullptr, 0) != 0;
    if (usable == qps.enabled)
        return;
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        EnableWindow(child, usable);
    if (!usable && qps.buffer)
        MessageBox(page, Texts().noDepth, Texts().caption, MB_OK | MB_ICONERROR);
    qps.enabled = usable;
}

void Destroy()
{
    if (workMemory) {
        GlobalUnlock(workMemory);
        GlobalFree(workMemory);
    }
    // Nulling the pointer makes any later message a no-op.
    workMemory = 0;
    qps.buffer = nullptr;
}

} // namespace

BOOL PalettePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (QlPageHelp(message, wParam, lParam, kHelp, true))
        return 1;
    switch (message) {
    case WM_INITDIALOG: Create(page); return 1;
    case WM_VSCROLL: Scroll(page, HWND(lParam), LOWORD(wParam), HIWORD(wParam)); return 1;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            Command(page, LOWORD(wParam));
        return 1;
    case WM_NOTIFY:
        switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case PSN_SETACTIVE: Show(page); break;
        case PSN_APPLY:
            if (qps.buffer)
                WriteStore();
            break;
        // Reloads the saved ramp and sends it, so the board goes back to the stored ramp on
        // Cancel.
        case PSN_RESET:
            if (qps.buffer) {
                ReadStore();
                ComputeAllStages();
                SendRamp();
            }
            break;
        default: break;
        }
        return 0;
    case WM_DESTROY: Destroy(); return 0;
    default: return 0;
    }
}
