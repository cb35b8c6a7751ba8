// Points the application-data folder at a fresh folder for a test.
#pragma once

#include <cstdlib>
#include <string>

#include "testsupport.h"

class FreshDataHome {
public:
    FreshDataHome() { setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1); }
    ~FreshDataHome() { unsetenv("XDG_DATA_HOME"); }
    // The data folder, without a trailing '/'.
    std::string path() const { return m_dir.path().substr(0, m_dir.path().size() - 1); }
    std::string cache() const { return path() + "/.kiconsI"; }

private:
    testsupport::TempDir m_dir;
};
