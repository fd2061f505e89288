// Helpers of the form tests: driving a modal window when it appears, and
// finding the balloon tip on screen.
#pragma once

#include "fixtures/WaitFor.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class CBalloonTip;

// The visible top-level window whose object name is strName, or null.
QWidget* FindWindow(const QString& strName);

// Runs fnDrive(window) once a visible top-level window named strName shows up;
// a window of that name left open after the deadline is closed, so a test
// never hangs in a modal loop.
class CModalDriver
{
public:
    CModalDriver(QString strName, std::function<void(QWidget*)> fnDrive,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));
    ~CModalDriver();
    CModalDriver(const CModalDriver&) = delete;
    CModalDriver& operator=(const CModalDriver&) = delete;

    bool Ran() const { return m_bRan; }

private:
    void OnTick();

    QString m_strName;
    std::function<void(QWidget*)> m_fnDrive;
    std::chrono::milliseconds m_deadline;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    bool m_bRan = false;
};

// The balloon tip on screen, or null.
CBalloonTip* ShownBalloon();
// Closes the balloon tip on screen, if any, and waits until it is gone.
void CloseBalloon();

// A test with its own empty store; OpenForm builds the main window on it and
// opens it as the program does, without a modal loop.
#include "app/CCheckerDlg.h"
#include "fixtures/CCheckerDlgTestAccess.h"
#include "fixtures/CTempStore.h"

#include <gtest/gtest.h>
#include <memory>

class CFormTest : public ::testing::Test
{
protected:
    void TearDown() override;

    // The window as OnInitDialog leaves it; with bQuiet its timers are killed
    // so that nothing of the check cycle runs during the test.
    std::unique_ptr<CCheckerDlg> OpenForm(bool bQuiet = true);

    CTempStore m_store;
};
