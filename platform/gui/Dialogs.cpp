/*
 * Wraps Qt's message box and file dialog behind two replaceable function objects, so callers never
 * touch Qt's own classes. MessageBox hands its arguments to the current handler, and
 * HandleException goes the same way, so a replaced handler receives exceptions too.
 * TOpenDialog::Execute turns its fields into a request, lets the current runner change that
 * request, and copies the answer back. Filter strings are parsed in one place, ParseFilter, which
 * both FilterToQt and Execute use, so an index into the Qt filters is also an index into the
 * parsed entries.
 */
#include "platform/gui/Dialogs.h"

#include "platform/rtl/StrUtils.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cctype>

namespace platform {
namespace {

struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns;
};

// Empty pieces are kept: "a||b" gives "a", "" and "b", a trailing separator gives a last empty
// piece, and an empty text gives one empty piece. After the last piece start is size + 1, which
// ends the loop.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<FilterEntry> ParseFilter(const std::string& filter) {
    std::vector<FilterEntry> entries;
    const std::vector<std::string> parts = Split(filter, '|');
    // Pieces are taken in pairs, and one without a partner is ignored. "Video|*.avi;*.mkv|" splits
    // into three pieces: the first two make an entry and the empty third, left by the trailing
    // "|", is skipped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry entry{parts[i], {}};
        for (const std::string& pattern : Split(parts[i + 1], ';'))
            if (!pattern.empty())
                entry.patterns.push_back(pattern);
        // Entries that are kept have at least one pattern; Execute relies on this when it takes
        // patterns.front().
        if (!entry.patterns.empty())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Digits, dots and wildcards pass through unchanged: "*.mp4" becomes "*.[mM][pP]4".
std::string AnyCase(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        // The character functions are undefined for negative values, which a plain char above 127
        // may have.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += '[';
            out += char(std::tolower(u));
            out += char(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// The extension a pattern such as "*.mkv" names, or "" for a pattern with wildcards in it.
std::string PatternExtension(const std::string& pattern) {
    // At least one character must follow "*.". "*.mkv" gives "mkv"; "*.*" gets past this test, but
    // its rest is a wildcard, so it gives "" as well.
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0)
        return {};
    const std::string extension = pattern.substr(2);
    return extension.find_first_of("*?[") == std::string::npos ? extension : std::string();
}

int QtMessageBox(const TMessageBoxRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setText(QString::fromStdString(request.Text));
    box.setWindowTitle(QString::fromStdString(request.Caption));
    // The icon is compared as a whole group of bits, because MB_ICONWARNING (0x30) contains the
    // bits of both MB_ICONERROR (0x10) and MB_ICONQUESTION (0x20).
    switch (request.Flags & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (request.Flags & 0x0F) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

bool QtFileDialog(TFileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.Title),
                       QString::fromStdString(request.InitialDir));
    const bool save = request.Kind == TFileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's own dialog: native ones may not take the bracket patterns, and may ask about
    // overwriting themselves.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Keeps the bracket patterns out of the filter list, where the user would see
    // "*.[aA][vV][iI]".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const std::string& filter : request.Filters)
        filters << QString::fromStdString(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(request.FilterIndex));
    }
    if (!request.FileName.empty())
        dialog.selectFile(QString::fromStdString(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().first().toStdString();
    // indexOf gives -1 for a filter it does not find, which becomes 0. Of two identical filters
    // the first one's index is answered.
    request.FilterIndex = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    return true;
}

TMessageBoxHandler messageBoxHandler = QtMessageBox;
TFileDialogRunner fileDialogRunner = QtFileDialog;

} // namespace

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    return messageBoxHandler({text, caption, flags});
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    TMessageBoxHandler previous = std::move(messageBoxHandler);
    // The handler is never left empty, so MessageBox can call it without a check.
    messageBoxHandler = handler ? std::move(handler) : QtMessageBox;
    return previous;
}

void HandleException(const std::exception& e) {
    MessageBox(e.what(), QApplication::applicationDisplayName().toStdString(),
               MB_OK | MB_ICONERROR);
}

std::vector<std::string> FilterToQt(const std::string& filter) {
    std::vector<std::string> filters;
    for (const FilterEntry& entry : ParseFilter(filter)) {
        std::string patterns;
        for (const std::string& pattern : entry.patterns) {
            if (!patterns.empty())
                patterns += ' ';
            patterns += AnyCase(pattern);
        }
        filters.push_back(entry.description + " (" + patterns + ")");
    }
    return filters;
}

TFileDialogRunner SetFileDialogRunner(TFileDialogRunner runner) {
    TFileDialogRunner previous = std::move(fileDialogRunner);
    fileDialogRunner = runner ? std::move(runner) : QtFileDialog;
    return previous;
}

bool TOpenDialog::Execute() {
    const std::vector<FilterEntry> entries = ParseFilter(Filter);
    TFileDialogRequest request{fKind, Title, FilterToQt(Filter), 0, FileName, InitialDir};
    // The field counts from 1 and the request from 0: with three entries, 2 becomes 1, while 0, 1
    // or 7 leave the request at the first filter.
    if (FilterIndex > 1 && FilterIndex <= int(entries.size()))
        request.FilterIndex = FilterIndex - 1;
    // A cancelled dialog leaves FileName and FilterIndex as they were.
    if (!fileDialogRunner(request))
        return false;
    FilterIndex = request.FilterIndex + 1;
    FileName = request.FileName;
    // "clip" saved under a filter starting with "*.mkv" becomes "clip.mkv". Under "*.*" the filter
    // names no extension, so a DefaultExt of "avi" makes it "clip.avi"; with DefaultExt empty too,
    // the name stays "clip".
    if (fKind == TFileDialogKind::Save && !FileName.empty() && ExtractFileExt(FileName).empty()) {
        std::string extension;
        // A replaced runner may set any index, so it is checked before it selects an entry.
        if (request.FilterIndex >= 0 && request.FilterIndex < int(entries.size()))
            extension = PatternExtension(entries[size_t(request.FilterIndex)].patterns.front());
        if (extension.empty())
            extension = DefaultExt;
        if (!extension.empty())
            FileName += "." + extension;
    }
    return true;
}

} // namespace platform
