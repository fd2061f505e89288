// A dialog window built from a template table: controls placed in dialog units,
// found by id, exchanged with members through DoDataExchange, with window timers.
#pragma once

#include "platform/CDialogTemplate.h"
#include "platform/CWindowTimers.h"

#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <cstdint>
#include <map>
#include <string>

using BOOL = std::int32_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

class CDialog;

// The direction of one UpdateData: controls → members when m_bSaveAndValidate.
class CDataExchange
{
public:
    CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }

    bool m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// A text of a dialog or menu template as shown: translated in the template's
// text context, or as it stands when the context is null.
QString TemplateText(const char* pszContext, const char* pszText);

// A check box's state ↔ a BOOL (checked is TRUE).
void DDX_Check(CDataExchange* pDX, int nIdc, BOOL& bValue);
// An edit's text ↔ an 8-bit string in the locale's encoding.
void DDX_Text(CDataExchange* pDX, int nIdc, std::string& strValue);
// A drop-down list's chosen item ↔ its index (-1 for none).
void DDX_CBIndex(CDataExchange* pDX, int nIdc, int& nIndex);

class CDialog : public QDialog
{
public:
    // Builds the window and every control of the template; nothing is shown
    // and OnInitDialog has not run yet.
    explicit CDialog(const CDialogTemplate& dlgTemplate, QWidget* pParent = nullptr);
    ~CDialog() override;

    // Runs OnInitDialog (once), shows the window and runs its modal loop until
    // EndDialog; returns the value given to EndDialog (-1 when the dialog's
    // modal loop is running already). Hiding the window does not end it.
    int DoModal();
    // Runs OnInitDialog (once) and shows the window when its template is
    // visible, without a modal loop of its own.
    void Create();
    void EndDialog(int nResult);
    // A modal dialog blocks the program's other windows while it runs; the
    // program's main window, whose loop is the program's, blocks none.
    void SetBlocksOthers(bool bBlocks) { m_bBlocksOthers = bBlocks; }

    virtual BOOL OnInitDialog();  // base: pushes the members into the controls
    virtual void OnOK();          // base: pulls the controls, ends with IDOK
    virtual void OnCancel();      // base: ends with IDCANCEL

    // Exchanges the members with the controls; bSaveAndValidate pulls.
    bool UpdateData(bool bSaveAndValidate = true);
    virtual void DoDataExchange(CDataExchange* pDX);

    // Controls by id; null for an id the template does not hold.
    QWidget* GetDlgItem(int nId) const;
    template <class T>
    T* GetDlgItemAs(int nId) const
    {
        return dynamic_cast<T*>(GetDlgItem(nId));
    }
    std::string GetDlgItemText(int nId) const;
    void SetDlgItemText(int nId, const std::string& strText);
    void CheckDlgButton(int nId, int nCheck);
    int IsDlgButtonChecked(int nId) const;
    void EnableDlgItem(int nId, bool bEnable);
    // Drop-down lists: append an item, choose one by index, the chosen index
    // (-1 when none is chosen or nId is no list).
    void AddComboItem(int nId, const std::string& strText);
    void SetComboSelection(int nId, int nIndex);
    int GetComboSelection(int nId) const;
    void SetFocusToItem(int nId);

    // Window timers; each fires OnTimer(id) until killed.
    void SetTimer(unsigned nId, std::uint32_t nElapseMs);
    void KillTimer(unsigned nId);
    const CWindowTimers& Timers() const { return m_timers; }

    // Dialog units of the template font, in device-independent pixels.
    int BaseUnitX() const { return m_nBaseUnitX; }
    int BaseUnitY() const { return m_nBaseUnitY; }
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

    // A button or a menu command; returns true when handled. The base handles
    // IDOK and IDCANCEL.
    virtual bool OnCommand(unsigned nId);

protected:
    virtual void OnTimer(unsigned nIdEvent);
    // A CWindowMessage posted to this window; returns true when handled.
    virtual bool OnWindowMessage(unsigned nMessage, WPARAM wParam, LPARAM lParam);

    bool event(QEvent* pEvent) override;
    void accept() override;
    void reject() override;
    void done(int nResult) override;

private:
    // The controls of the template, in its order: each made by the factory of
    // its kind, then placed, then given its place in the tab order.
    void BuildControls();
    QWidget* CreateControl(const CDialogItemTemplate& item, const QString& strText);
    void PlaceControl(const CDialogItemTemplate& item, const QString& strText, QWidget* pWidget);
    void SetTabStop(const CDialogItemTemplate& item, QWidget* pWidget, QWidget*& pPrevTab);

    CDialogTemplate m_template;
    QFont m_font;
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
    std::map<int, QWidget*> m_items;
    CWindowTimers m_timers;
    bool m_bInitialized = false;
    QEventLoop* m_pLoop = nullptr;
    bool m_bBlocksOthers = true;
    bool m_bEnded = false;
};
