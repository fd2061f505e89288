// The file-open chooser: a filter in Windows' "Text|pattern||" form, a
// default extension and an initial file; confirmed or cancelled.
#pragma once

#include <string>

class QWidget;

class CFileChooser
{
public:
    enum class EKind
    {
        Pattern,     // files that match the filter's patterns
        Executable,  // programs: files with an execute permission
    };

    // strFilter as Windows writes it: "Description|pattern;pattern||".
    CFileChooser(std::string strDefExt, std::string strInitialFile, std::string strFilter,
                 EKind kind = EKind::Pattern);

    // Runs the chooser; true when the user confirmed an existing file.
    bool DoModal(QWidget* pParent = nullptr);
    // The full path of the confirmed file (8-bit, the locale's encoding).
    std::string GetPathName() const { return m_strPathName; }

    // The chooser's object name, for tests that drive it.
    static constexpr const char* OBJECT_NAME = "FileChooser";

private:
    std::string m_strDefExt;
    std::string m_strInitialFile;
    std::string m_strFilter;
    EKind m_kind;
    std::string m_strPathName;
};
