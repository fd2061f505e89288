// The password prompt (template 136): asks for the account's password at the
// start of a check when it is neither remembered nor typed into the form.
#pragma once

#include "platform/CDialog.h"

#include <string>

class CPasswordDlg : public CDialog
{
public:
    explicit CPasswordDlg(QWidget* pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    std::string m_strEnteredPassword;
    std::string m_strPromptAccount;
};
