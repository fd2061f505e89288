// The About box (template 100): the program's name, version, credit and contact.
#pragma once

#include "platform/ui/CDialog.h"

class CAboutDlg : public CDialog
{
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    BOOL OnInitDialog() override;
};
