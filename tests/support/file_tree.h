// SPDX-License-Identifier: ISC
// A directory of small files for a test, such as the /proc and /sys files a
// process reads about its control groups, removed when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace aclstrip::testing {

// Each pair is a path below the root and its text.
using file_list = std::vector<std::pair<std::string, std::string>>;

class file_tree {
public:
    explicit file_tree(const file_list& files)
    {
        char pattern[] = "/tmp/aclstrip-tree-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::filesystem::filesystem_error("mkdtemp", std::make_error_code(std::errc::io_error));
        root_ = pattern;
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path) << text;
        }
    }
    ~file_tree() { std::filesystem::remove_all(root_); }
    file_tree(const file_tree&) = delete;
    file_tree& operator=(const file_tree&) = delete;

    std::string root() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

}  // namespace aclstrip::testing
