// Small helpers shared by the tests: temporary directories and whole-file text I/O.
#pragma once

#include <string>

// A fresh, empty directory under the system temp dir, unique to this call.
std::string MakeTempDir(const std::string& tag);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
