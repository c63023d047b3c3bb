/*
 * Makes a uniquely named folder under TMPDIR, or /tmp if that is unset or empty, and deletes it on
 * destruction.
 */
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace TavroTest {

CTempDir::CTempDir() {
    const char* pszBase = std::getenv("TMPDIR");
    std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/tavro-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> aryName(strTemplate.begin(), strTemplate.end());
    aryName.push_back(0);
    if (mkdtemp(aryName.data()) == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder from " << strTemplate;
    else
        m_strPath = aryName.data();
}

CTempDir::~CTempDir() {
    if (m_strPath.empty())
        return;
    // With an error code, remove_all does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}

std::string CTempDir::File(const std::string& strName) const { return m_strPath + "/" + strName; }

} // namespace TavroTest
