// The program's message box: a text, the program's name (CProgramNames) as
// the caption and an OK button,
// modal, with the exclamation icon, as AfxMessageBox with MB_OK shows it.
#pragma once

#include <string>

class QWidget;

class CMessageBox
{
public:
    // Shows strText (8-bit, the locale's encoding) and waits for OK.
    static void Show(const std::string& strText, QWidget* pParent = nullptr);

    // The box's object name, for tests that drive it.
    static constexpr const char* OBJECT_NAME = "MessageBox";
};
