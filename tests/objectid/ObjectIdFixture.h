// A main window connected in expert mode to a fresh policy database, with the
// object-ID dialog answered by a script, and helpers to read what it showed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/KestraneDlg.h"
#include "app/ObjectIDDlg.h"
#include "app/Resource.h"
#include "tests/support/PolicyWindow.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TestDb.h"

namespace kestrane::objectid_test {

namespace fs = std::filesystem;

using testsupport::Row;

// The main window alone, not connected.
class ObjectIdWindowTest : public ::testing::Test {
  protected:
    CKestraneDlg& Dlg() { return window.Dlg(); }
    const fs::path& Dir() const { return window.Dir(); }

    void ErrorEntriesOnly() { Dlg().OnCommand(cmd::kErrorEntriesOnly); }

    // The ObjectID command with `id` typed into the dialog and Submit pressed.
    void RunObject(const std::string& id) {
        view.objectIdDialog = [id](CObjectIDDlg& dialog) {
            dialog.OnEditChange(id);
            dialog.OnSubmit();
        };
        Dlg().OnCommand(cmd::kObjectId);
    }
    // The ObjectID command with "Internal Error" pressed.
    void RunInternalErrors() {
        view.objectIdDialog = [](CObjectIDDlg& dialog) { dialog.OnInternalError(); };
        Dlg().OnCommand(cmd::kObjectId);
    }

    // The list as shown, top to bottom, each row with its six texts.
    std::vector<Row> Rows() const { return window.ResultRows(); }
    std::string Pane3() const { return window.Dlg().StatusPanes()[3]; }
    std::vector<std::string> LogMessages() const { return window.LogMessages(); }
    std::string LastLog() const { return window.LastLogMessage(); }

    testsupport::PolicyWindow window{"objectid"};
    CScriptedView& view = window.View();
};

// The main window and a fresh policy database to connect it to.
class ObjectIdTest : public ObjectIdWindowTest {
  protected:
    ~ObjectIdTest() override { Dlg().Db().Close(); }

    // Connects to the test database, as the command line front end does, and
    // switches to expert mode (the command's enabling rule).
    void Connect() {
        ASSERT_TRUE(window.AttachTo(policy.Name()));
        Dlg().OnCommand(cmd::kExpertMode);
        ASSERT_TRUE(Dlg().IsCommandEnabled(cmd::kObjectId));
    }
    testsupport::TestDb policy;
};

}  // namespace kestrane::objectid_test
