/*
 * Builds a fixed-size Qt dialog from a Windows-style template and runs it through MFC-like calls.
 * The constructor measures the font, turns template units into pixels and creates the controls;
 * those with an id of their own go into m_items, where the item functions look them up. Create
 * runs OnInitDialog a single time, which loads the controls through UpdateData and DoDataExchange.
 * DoModal then waits in its own event loop until EndDialog stores a result and stops it. Button
 * clicks arrive at OnCommand, and Qt's accept, reject and done are led into the same OnOK,
 * OnCancel and EndDialog.
 */
#include "platform/CDialog.h"
#include "uitext/UiText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "platform/CWindowMessage.h"

namespace
{

// The faces the templates name are Windows'; the metric-compatible free
// faces stand in for them.
void SubstituteTemplateFaces()
{
    // Substitutions hold for the whole application, so the static's initialiser makes them at the
    // first dialog and later dialogs skip it.
    static const bool s_bDone = [] {
        QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
        QFont::insertSubstitutions("MS Shell Dlg", {"Liberation Sans", "DejaVu Sans"});
        QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
        return true;
    }();
    (void)s_bDone;
}

// What an edit field of style ES_NUMBER takes: the digits 0 to 9 and nothing
// else (no sign, no space, no other script's digits). A validator of its own
// rather than a regular expression, which would be compiled and its matcher
// generated as the window opens.
class CDigitsValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // An empty field is Acceptable, since the loop finds nothing to refuse, so callers must expect
    // empty text. "12a" is Invalid, and the line edit then refuses the keystroke.
    State validate(QString& strInput, int&) const override
    {
        for (const QChar ch : strInput)
            if (ch < u'0' || ch > u'9')
                return Invalid;
        return Acceptable;
    }
};

}  // namespace

QString TemplateText(const char* pszContext, const char* pszText)
{
    if (pszContext == nullptr || pszText == nullptr || pszText[0] == '\0')
        return ToUiText(pszText);
    return QCoreApplication::translate(pszContext, pszText);
}

// Without a matching button bValue stays as it was, in both directions. Loading uses setChecked,
// which does not emit clicked, so it never sets off OnCommand.
void DDX_Check(CDataExchange* pDX, int nIdc, BOOL& bValue)
{
    auto* pBox = pDX->m_pDlgWnd->GetDlgItemAs<QAbstractButton>(nIdc);
    if (pBox == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        bValue = pBox->isChecked() ? TRUE : FALSE;
    else
        pBox->setChecked(bValue != FALSE);
}

// Saving gives -1 when nothing is selected or the list does not exist.
void DDX_CBIndex(CDataExchange* pDX, int nIdc, int& nIndex)
{
    if (pDX->m_bSaveAndValidate)
        nIndex = pDX->m_pDlgWnd->GetComboSelection(nIdc);
    else
        pDX->m_pDlgWnd->SetComboSelection(nIdc, nIndex);
}

// Unlike DDX_Check, saving overwrites strValue even when no control has the id.
void DDX_Text(CDataExchange* pDX, int nIdc, std::string& strValue)
{
    if (pDX->m_bSaveAndValidate)
        strValue = pDX->m_pDlgWnd->GetDlgItemText(nIdc);
    else
        pDX->m_pDlgWnd->SetDlgItemText(nIdc, strValue);
}

CDialog::CDialog(const CDialogTemplate& dlgTemplate, QWidget* pParent)
    : QDialog(pParent), m_template(dlgTemplate), m_timers([this](unsigned nId) { OnTimer(nId); })
{
    // The order matters from here on: substitutions before the font is measured, base units before
    // MapDialogRect, and all of it before BuildControls.
    SubstituteTemplateFaces();
    m_font = QFont(ToUiText(m_template.pszFace), m_template.nPointSize);
    setFont(m_font);

    // Windows' dialog base units: the average width of the Latin letters
    // and the height of the font; x dialog units are x * baseX / 4 pixels,
    // y units y * baseY / 8.
    const QFontMetrics metrics(m_font);
    const int nLetters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so dividing by 26 gives twice the average width, and (n + 1) / 2
    // halves it with rounding. A width of 390 gives 15, then 8, for an exact average of 7.5.
    m_nBaseUnitX = (nLetters / 26 + 1) / 2;
    m_nBaseUnitY = metrics.height();

    // A dialog that stands for the program on the taskbar is an ordinary
    // top-level window to the window manager; the others are dialogs.
    Qt::WindowFlags flags = ((m_template.nExStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog) |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Qt::CustomizeWindowHint switches off the default title bar buttons, so each one the template
    // wants has to be added by hand.
    if ((m_template.nStyle & WS_SYSMENU) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((m_template.nStyle & WS_MINIMIZEBOX) != 0)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(TemplateText(m_template.pszTextContext, m_template.pszCaption));
    setObjectName(QString::number(m_template.nId));
    setFixedSize(MapDialogRect(0, 0, m_template.cx, m_template.cy).size());
    setSizeGripEnabled(false);

    BuildControls();
}

CDialog::~CDialog() = default;

// Maps the edges and takes the size as their difference, so that controls which touch in the
// template also touch in pixels. With a horizontal base unit of 7, x = 3 and cx = 3 give edges at
// 5 and 11: a width of 6, where mapping cx alone would give 5. The added 2 and 4 are half the
// divisors and round to the nearest pixel.
QRect CDialog::MapDialogRect(int x, int y, int cx, int cy) const
{
    auto mapX = [this](int n) { return (n * m_nBaseUnitX + 2) / 4; };
    auto mapY = [this](int n) { return (n * m_nBaseUnitY + 4) / 8; };
    const int nLeft = mapX(x);
    const int nTop = mapY(y);
    return QRect(nLeft, nTop, mapX(x + cx) - nLeft, mapY(y + cy) - nTop);
}

void CDialog::BuildControls()
{
    // The last tab stop so far; SetTabStop moves it on, so the tab order follows the template's
    // order.
    QWidget* pPrevTab = nullptr;
    for (const CDialogItemTemplate& item : m_template.items)
    {
        const QString strText = TemplateText(m_template.pszTextContext, item.pszText);
        QWidget* pWidget = CreateControl(item, strText);
        PlaceControl(item, strText, pWidget);
        SetTabStop(item, pWidget, pPrevTab);
    }
}

// The dialog is the Qt parent of each control and deletes it. Only buttons and check boxes report
// to OnCommand; edits and lists are read when needed.
QWidget* CDialog::CreateControl(const CDialogItemTemplate& item, const QString& strText)
{
    switch (item.kind)
    {
    case EDialogItem::PushButton:
    case EDialogItem::DefPushButton:
    {
        auto* pButton = new QPushButton(strText, this);
        pButton->setDefault(item.kind == EDialogItem::DefPushButton);
        // An auto-default button takes Enter while it has the focus; otherwise Enter goes to the
        // default button.
        pButton->setAutoDefault(true);
        connect(pButton, &QPushButton::clicked, this, [this, nId = item.nId] { OnCommand(nId); });
        return pButton;
    }
    case EDialogItem::AutoCheckBox:
    {
        auto* pBox = new QCheckBox(strText, this);
        connect(pBox, &QCheckBox::clicked, this, [this, nId = item.nId] { OnCommand(nId); });
        return pBox;
    }
    case EDialogItem::Edit:
    {
        auto* pEdit = new QLineEdit(strText, this);
        pEdit->setFrame((item.nStyle & WS_BORDER) != 0);
        if ((item.nStyle & ES_PASSWORD) != 0)
            pEdit->setEchoMode(QLineEdit::Password);
        if ((item.nStyle & ES_NUMBER) != 0)
            pEdit->setValidator(new CDigitsValidator(pEdit));
        return pEdit;
    }
    case EDialogItem::StaticText:
    {
        auto* pLabel = new QLabel(strText, this);
        // Labels show outside text (account names) too: never as markup.
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setWordWrap(true);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case EDialogItem::DropDownList:
    {
        // The item's text is not used: the list starts empty and is filled through AddComboItem.
        auto* pList = new QComboBox(this);
        pList->setEditable(false);
        return pList;
    }
    case EDialogItem::GroupBox:
    {
        auto* pGroup = new QGroupBox(strText, this);
        // A frame drawn behind the controls it surrounds, as Windows'
        // group box is: it takes neither clicks nor the focus.
        pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
        pGroup->setFocusPolicy(Qt::NoFocus);
        return pGroup;
    }
    }
    // A kind not handled above still gets a widget, because PlaceControl and SetTabStop use the
    // pointer unchecked.
    return new QWidget(this);
}

void CDialog::PlaceControl(const CDialogItemTemplate& item, const QString& strText, QWidget* pWidget)
{
    QRect rcItem = MapDialogRect(item.x, item.y, item.cx, item.cy);
    // The free faces run a little wider than Windows': a check box or
    // a one-line label grows to its text rather than cut off its last letters.
    if (item.kind == EDialogItem::AutoCheckBox || (item.kind == EDialogItem::StaticText && !strText.contains(u'\n')))
    {
        // The check box's size hint also counts its indicator and spacing; a label needs just its
        // text. Labels with line breaks keep the template's width and wrap.
        const int nNeeded = item.kind == EDialogItem::AutoCheckBox ? pWidget->sizeHint().width()
                                                                    : QFontMetrics(m_font).horizontalAdvance(strText) + 1;
        if (nNeeded > rcItem.width())
            rcItem.setWidth(nNeeded);
    }
    pWidget->setGeometry(rcItem);
    pWidget->setEnabled((item.nStyle & WS_DISABLED) == 0);
    // IDC_STATIC is shared by controls nobody addresses, so they stay out of the map. If another
    // id occurs twice, the later control replaces the earlier one there.
    if (item.nId != IDC_STATIC)
    {
        pWidget->setObjectName(QString::number(item.nId));
        m_items[item.nId] = pWidget;
    }
    // Siblings stack in creation order, so a group box listed after its controls would otherwise
    // be drawn over them.
    if (item.kind == EDialogItem::GroupBox)
        pWidget->lower();
}

void CDialog::SetTabStop(const CDialogItemTemplate& item, QWidget* pWidget, QWidget*& pPrevTab)
{
    if (pWidget->focusPolicy() == Qt::NoFocus)
        return;
    if ((item.nStyle & WS_TABSTOP) == 0)
    {
        // Can still be focused with the mouse, but Tab passes it by. Create relies on StrongFocus
        // marking the tab stops.
        pWidget->setFocusPolicy(Qt::ClickFocus);
        return;
    }
    pWidget->setFocusPolicy(Qt::StrongFocus);
    if (pPrevTab != nullptr)
        QWidget::setTabOrder(pPrevTab, pWidget);
    pPrevTab = pWidget;
}

void CDialog::Create()
{
    if (!m_bInitialized)
    {
        // Set before the call, so that a Create from within OnInitDialog does not start the
        // initialisation again.
        m_bInitialized = true;
        // FALSE means that OnInitDialog has placed the focus itself.
        if (OnInitDialog() != FALSE)
        {
            // The first control in tab order takes the focus.
            for (const CDialogItemTemplate& item : m_template.items)
            {
                QWidget* pWidget = GetDlgItem(item.nId);
                if (pWidget != nullptr && pWidget->focusPolicy() == Qt::StrongFocus && pWidget->isEnabled())
                {
                    pWidget->setFocus();
                    break;
                }
            }
        }
    }
    if ((m_template.nStyle & WS_VISIBLE) != 0 && !isVisible())
        show();
}

int CDialog::DoModal()
{
    // One modal run at a time; a second call while it runs is refused.
    if (m_pLoop != nullptr)
        return -1;
    // Qt applies a change of modality only when the window is next shown, so this comes before
    // Create and show.
    setWindowModality(m_bBlocksOthers ? Qt::ApplicationModal : Qt::NonModal);
    // Both are reset before Create, because OnInitDialog may already call EndDialog and its result
    // must survive. The 0 remains if the loop stops without EndDialog, as when the application
    // quits.
    setResult(0);
    m_bEnded = false;
    Create();
    if (m_bEnded)  // ended by OnInitDialog already
        return result();
    show();

    // Our own loop rather than QDialog::exec: the loop must go on while the
    // window is hidden (the main window lives in the tray); only EndDialog ends it.
    QEventLoop loop;
    // Points to a local object, so it is set only while the loop runs; EndDialog and the check for
    // a second run depend on that.
    m_pLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_pLoop = nullptr;
    return result();
}

// Also works without a running loop: m_bEnded then tells DoModal not to start one. The window is
// only hidden, so the controls and their contents remain. The result is stored before the loop is
// told to exit, since DoModal reads it afterwards.
void CDialog::EndDialog(int nResult)
{
    m_bEnded = true;
    setResult(nResult);
    hide();
    if (m_pLoop != nullptr)
        m_pLoop->exit(nResult);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void CDialog::OnOK()
{
    // Saves before ending, so the variables are up to date when DoModal returns.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    // Nothing is saved here: the variables keep the values they had before the user's edits.
    EndDialog(IDCANCEL);
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    // The flag sets the direction for the DDX functions: true copies controls to variables, false
    // the reverse. One DoDataExchange thus serves both.
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

QWidget* CDialog::GetDlgItem(int nId) const
{
    auto it = m_items.find(nId);
    return it != m_items.end() ? it->second : nullptr;
}

// An unknown id, a combo box or a group box matches none of the casts and gives empty text.
std::string CDialog::GetDlgItemText(int nId) const
{
    QWidget* pWidget = GetDlgItem(nId);
    QString strText;
    if (auto* pEdit = dynamic_cast<QLineEdit*>(pWidget))
        strText = pEdit->text();
    else if (auto* pLabel = dynamic_cast<QLabel*>(pWidget))
        strText = pLabel->text();
    else if (auto* pButton = dynamic_cast<QAbstractButton*>(pWidget))
        strText = pButton->text();
    return FromUiText(strText);
}

void CDialog::SetDlgItemText(int nId, const std::string& strText)
{
    QWidget* pWidget = GetDlgItem(nId);
    const QString strValue = ToUiText(strText);
    if (auto* pEdit = dynamic_cast<QLineEdit*>(pWidget))
        pEdit->setText(strValue);
    else if (auto* pLabel = dynamic_cast<QLabel*>(pWidget))
        pLabel->setText(strValue);
    else if (auto* pButton = dynamic_cast<QAbstractButton*>(pWidget))
        pButton->setText(strValue);
}

void CDialog::CheckDlgButton(int nId, int nCheck)
{
    // Any value other than BST_UNCHECKED checks the button; there is no third state.
    if (auto* pButton = GetDlgItemAs<QAbstractButton>(nId))
        pButton->setChecked(nCheck != BST_UNCHECKED);
}

int CDialog::IsDlgButtonChecked(int nId) const
{
    auto* pButton = GetDlgItemAs<QAbstractButton>(nId);
    return pButton != nullptr && pButton->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::EnableDlgItem(int nId, bool bEnable)
{
    if (QWidget* pWidget = GetDlgItem(nId))
        pWidget->setEnabled(bEnable);
}

void CDialog::AddComboItem(int nId, const std::string& strText)
{
    if (auto* pList = GetDlgItemAs<QComboBox>(nId))
        pList->addItem(ToUiText(strText));
}

void CDialog::SetComboSelection(int nId, int nIndex)
{
    // An index outside the list clears the selection: with three items, 0 to 2 are taken and 3
    // becomes -1. Fill the list before loading its index.
    if (auto* pList = GetDlgItemAs<QComboBox>(nId))
        pList->setCurrentIndex(nIndex >= 0 && nIndex < pList->count() ? nIndex : -1);
}

int CDialog::GetComboSelection(int nId) const
{
    auto* pList = GetDlgItemAs<QComboBox>(nId);
    return pList != nullptr ? pList->currentIndex() : -1;
}

void CDialog::SetFocusToItem(int nId)
{
    if (QWidget* pWidget = GetDlgItem(nId))
        pWidget->setFocus(Qt::OtherFocusReason);
}

void CDialog::SetTimer(unsigned nId, std::uint32_t nElapseMs)
{
    // Ticks come back to OnTimer through the callback handed to m_timers in the constructor.
    m_timers.SetTimer(nId, nElapseMs);
}

void CDialog::KillTimer(unsigned nId)
{
    m_timers.KillTimer(nId);
}

void CDialog::OnTimer(unsigned)
{
}

// Returns whether the command was handled. An override that wants OK and Cancel to keep working
// passes these ids on to this one.
bool CDialog::OnCommand(unsigned nId)
{
    switch (nId)
    {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool CDialog::OnWindowMessage(unsigned, WPARAM, LPARAM)
{
    return false;
}

bool CDialog::event(QEvent* pEvent)
{
    // The range test spares ordinary events the cast. Events in the user range that are not a
    // CWindowMessage still go to QDialog.
    if (pEvent->type() >= QEvent::User && pEvent->type() <= QEvent::MaxUser)
    {
        if (auto* pMessage = dynamic_cast<CWindowMessage*>(pEvent))
            return OnWindowMessage(pMessage->Message(), pMessage->WParam(), pMessage->LParam());
    }
    return QDialog::event(pEvent);
}

void CDialog::accept()
{
    OnOK();
}

// QDialog calls this for Escape and for the window's close button, so both pass through OnCancel.
void CDialog::reject()
{
    OnCancel();
}

// Replaces QDialog::done without calling it, so its finished, accepted and rejected signals are
// not emitted.
void CDialog::done(int nResult)
{
    EndDialog(nResult);
}
