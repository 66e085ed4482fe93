/*
 * Shows message boxes, questions, file dialogs and modal dialogs, or answers them from the
 * installed seam without waiting for a person. Each prompt tests s_seam first: with a seam it
 * records what was asked and takes the next queued answer, otherwise it runs the Qt dialog. Both
 * file dialogs share RunFileDialog, and the name rules in NameFilters and WithDefaultExtension are
 * separate functions that need no dialog.
 */
#include "app/qt/Prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/Resource.h"
#include "app/qt/QtText.h"
#include "services/Texts.h"

namespace kestrane::qt {

// Not owned: whoever installs a seam keeps it alive until another one, or null, is installed.
CPrompts::Seam* CPrompts::s_seam = nullptr;

void CPrompts::Warning(QWidget* parent, const QString& text, const QString& detail) {
    if (s_seam != nullptr) {
        // Both lists grow together, an empty detail included, so warnings[i] belongs to
        // warningDetails[i].
        s_seam->warnings.append(text);
        s_seam->warningDetails.append(detail);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kProgramName), text, QMessageBox::Ok, parent);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

void CPrompts::Information(QWidget* parent, const QString& text, const QString& detail) {
    if (s_seam != nullptr) {
        s_seam->informations.append(text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kProgramName), text, QMessageBox::Ok,
                    parent);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

bool CPrompts::Question(QWidget* parent, const QString& text, bool defaultNo) {
    if (s_seam != nullptr) {
        s_seam->questions.append(text);
        if (defaultNo) s_seam->defaultNoQuestions.append(text);
        // The question is recorded even when no answer is left; it then counts as No, whatever its
        // default button.
        if (s_seam->answers.empty()) return false;
        const bool answer = s_seam->answers.front();
        s_seam->answers.pop_front();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kProgramName), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    if (defaultNo) box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Keeps the order and number of options.filters, since RunFileDialog uses a position in this list
// as an index into them. The label "Text (*.txt)" with pattern "*.txt" stays "Text (*.txt)"; "All
// (*.*)" with "*.*" becomes "All (*)".
QStringList CPrompts::NameFilters(const FileDialogOptions& options) {
    QStringList filters;
    for (const auto& [label, pattern] : options.filters) {
        // "*.*" means every file, with or without an extension.
        const QString qtPattern = pattern == "*.*" ? QStringLiteral("*") : ToQ(pattern);
        QString name = ToQ(label);
        // Qt reads the patterns from the parentheses at the end of the label.
        if (name.endsWith(QLatin1Char(')')) && name.contains(QLatin1Char('('))) {
            // Cuts at the last opening parenthesis, so that an earlier one in the label survives
            // and the pattern is not shown twice.
            name = name.left(name.lastIndexOf(QLatin1Char('('))).trimmed();
        }
        filters.append(name + QStringLiteral(" (") + qtPattern + QLatin1Char(')'));
    }
    return filters;
}

// Looks for a dot in the file name alone, not in the folders: with the default "txt", "a.b/report"
// becomes "a.b/report.txt", while "report.v2" stays as it is.
QString CPrompts::WithDefaultExtension(const QString& path, const FileDialogOptions& options) {
    if (options.defaultExtension.empty() || path.isEmpty()) return path;
    if (QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
    return path + QLatin1Char('.') + ToQ(options.defaultExtension);
}

namespace {

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogOptions& options, bool save) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.confirmOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (save && !options.suggestedName.empty()) dialog.selectFile(ToQ(options.suggestedName));
    const QStringList filters = CPrompts::NameFilters(options);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!options.defaultExtension.empty()) {
        dialog.setDefaultSuffix(ToQ(options.defaultExtension));
        // A name typed without an extension gets the one of the file type chosen.
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &options](const QString& filter) {
                // Builds the same strings that were given to the dialog, so the position found
                // also fits options.filters. Capturing options by reference is enough because the
                // dialog ends within this function.
                const qsizetype index = CPrompts::NameFilters(options).indexOf(filter);
                if (index < 0) return;
                const std::string& pattern = options.filters[static_cast<std::size_t>(index)].second;
                // For "*.sql" the suffix becomes "sql". The catch-all "*.*" names no extension and
                // leaves the suffix set before.
                if (pattern.starts_with("*.") && pattern != "*.*")
                    dialog.setDefaultSuffix(ToQ(pattern.substr(2)));
            });
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace

std::optional<QString> CPrompts::SaveFile(QWidget* parent, const FileDialogOptions& options) {
    if (s_seam != nullptr) {
        s_seam->fileDialogs.push_back(options);
        if (s_seam->fileNames.empty()) return std::nullopt;
        // The extension is added before the existence check, so the question concerns the file
        // that would be written: "report" asks about "report.txt".
        const QString path = WithDefaultExtension(s_seam->fileNames.front(), options);
        s_seam->fileNames.pop_front();
        // An answer is used up only when the file exists and confirmation is wanted. No counts as
        // cancelling the dialog, and the queued name is spent all the same.
        if (options.confirmOverwrite && QFileInfo::exists(path) &&
            !Question(parent, ToQ(texts::FileExistsQuestion(FromQ(QFileInfo(path).fileName()))))) {
            return std::nullopt;
        }
        return path;
    }
    return RunFileDialog(parent, options, true);
}

std::optional<QString> CPrompts::OpenFile(QWidget* parent, const FileDialogOptions& options) {
    if (s_seam != nullptr) {
        s_seam->fileDialogs.push_back(options);
        if (s_seam->fileNames.empty()) return std::nullopt;
        const QString path = s_seam->fileNames.front();
        s_seam->fileNames.pop_front();
        return path;
    }
    return RunFileDialog(parent, options, false);
}

int CPrompts::Exec(QDialog& dialog) {
    if (s_seam != nullptr) {
        // Shown without a modal loop, so onDialog can work the controls and return. Closing goes
        // through the dialog's own reject, as the close box does, and lets a CLogicDialog tell its
        // logic.
        dialog.show();
        if (s_seam->onDialog) s_seam->onDialog(dialog);
        if (dialog.isVisible()) dialog.close();
        return dialog.result();
    }
    return dialog.exec();
}

}  // namespace kestrane::qt
