// Every modal thing the Qt front end shows goes through here: message boxes,
// Yes/No questions, file dialogs and modal dialogs. Tests install a seam that
// answers instead, so that no modal loop ever waits for a person.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "app/KestraneView.h"

class QDialog;
class QWidget;

namespace kestrane::qt {

class CPrompts {
  public:
    // A warning with an OK button, captioned with the program's name; a
    // non-empty `detail` is the box's detailed text.
    static void Warning(QWidget* parent, const QString& text, const QString& detail = {});
    // The same with the information icon: a command succeeded.
    static void Information(QWidget* parent, const QString& text, const QString& detail = {});
    // A question with Yes and No; true for Yes. With kDefaultNo, No is the
    // default button (Enter answers No).
    static constexpr bool kDefaultNo = true;
    static bool Question(QWidget* parent, const QString& text, bool defaultNo = false);
    // File dialogs: the chosen path, or nothing when cancelled.
    static std::optional<QString> SaveFile(QWidget* parent, const FileDialogOptions& options);
    static std::optional<QString> OpenFile(QWidget* parent, const FileDialogOptions& options);
    // Shows `dialog` modally and returns its result code.
    static int Exec(QDialog& dialog);

    // The answers of a test. While a seam is installed nothing modal is shown.
    struct Seam {
        QStringList warnings;            // every warning text, in order
        QStringList warningDetails;      // the detailed text of every warning ("" for none)
        QStringList informations;        // every information text, in order
        QStringList questions;           // every question text, in order
        QStringList defaultNoQuestions;  // the questions whose default button is No
        std::deque<bool> answers;        // Yes/No answers; No when none is left
        // Typed file names; a dialog with none left is cancelled. The save
        // dialog's rules apply to them: the default extension is added, and an
        // existing file is overwritten only after a Yes from `answers`.
        std::deque<QString> fileNames;
        std::vector<FileDialogOptions> fileDialogs;  // options of every file dialog shown
        // Sees every modal dialog while it is shown; a dialog still open
        // afterwards is closed as with its close box.
        std::function<void(QDialog&)> onDialog;
    };
    static void InstallSeam(Seam* seam) { s_seam = seam; }

    // Qt's file-name filter for the dialog's choices.
    static QStringList NameFilters(const FileDialogOptions& options);
    // The name a save dialog yields for a typed name: the default extension is
    // added to a file name that has none.
    static QString WithDefaultExtension(const QString& path, const FileDialogOptions& options);

  private:
    static Seam* s_seam;
};

}  // namespace kestrane::qt
