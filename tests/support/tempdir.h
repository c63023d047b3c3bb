// A fresh folder for one test's files, removed with everything in it when
// the test ends.
#ifndef TAVRO_TESTS_SUPPORT_TEMPDIR_H
#define TAVRO_TESTS_SUPPORT_TEMPDIR_H

#include <string>

namespace TavroTest {

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    // Path() + "/" + strName.
    std::string File(const std::string& strName) const;

private:
    std::string m_strPath;
};

} // namespace TavroTest

#endif
