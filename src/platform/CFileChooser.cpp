#include "platform/CFileChooser.h"
#include "uitext/UiText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include <utility>

namespace
{


// "Text (*.a)|*.a;*.b|More|*.c||" → Qt's "Text (*.a) (*.a *.b)" entries.
QStringList ToQtFilters(const std::string& strFilter)
{
    const QStringList parts = ToUiText(strFilter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts[i].isEmpty())
            break;
        QString strPatterns = parts[i + 1];
        strPatterns.replace(u';', u' ');
        filters << parts[i] + QStringLiteral(" (") + strPatterns + u')';
    }
    return filters;
}

// Folders, and the files a user may start as a program.
class CExecutableFilter : public QSortFilterProxyModel
{
public:
    explicit CExecutableFilter(QObject* pParent) : QSortFilterProxyModel(pParent) {}

protected:
    bool filterAcceptsRow(int nRow, const QModelIndex& parent) const override
    {
        auto* pModel = dynamic_cast<QFileSystemModel*>(sourceModel());
        if (pModel == nullptr)
            return true;
        const QFileInfo info = pModel->fileInfo(pModel->index(nRow, 0, parent));
        return info.isDir() || (info.isFile() && info.isExecutable());
    }
};

}  // namespace

CFileChooser::CFileChooser(std::string strDefExt, std::string strInitialFile, std::string strFilter, EKind kind)
    : m_strDefExt(std::move(strDefExt)),
      m_strInitialFile(std::move(strInitialFile)),
      m_strFilter(std::move(strFilter)),
      m_kind(kind)
{
}

bool CFileChooser::DoModal(QWidget* pParent)
{
    QFileDialog dialog(pParent);
    dialog.setObjectName(QString::fromLatin1(OBJECT_NAME));
    // Qt's own chooser everywhere: the same on every desktop, and one that
    // can show only programs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (m_kind == EKind::Executable)
        dialog.setProxyModel(new CExecutableFilter(&dialog));
    dialog.setNameFilters(ToQtFilters(m_strFilter));
    if (!m_strDefExt.empty())
        dialog.setDefaultSuffix(ToUiText(m_strDefExt));

    if (!m_strInitialFile.empty())
    {
        const QFileInfo initial(ToUiText(m_strInitialFile));
        if (initial.dir().exists())
            dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_strPathName = FromUiText(dialog.selectedFiles().constFirst());
    return true;
}
