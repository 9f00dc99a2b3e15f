/*
 * Opens the driver on a chosen configuration file and returns its status, board count and stderr
 * text together. The environment variable must name the file before the open, and the driver stays
 * open until CloseDriver.
 */
#include "boards_conf.h"

#include "kesto.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{

Opened open_capturing()
{
    Opened result;
    // Capturing covers only the open, so stderr output from other calls stays out of err.
    testing::internal::CaptureStderr();
    result.status = OpenDriver(&result.total);
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

} // namespace

BoardsConf::BoardsConf() : path_(dir_.write("boards.conf", "")), env_("KESTO_CONFIG", path_.c_str())
{
    using std::filesystem::perms;
    // Other users need execute permission on the folder to reach the file inside it.
    std::filesystem::permissions(dir_.path(), perms::owner_all | perms::group_read |
                                                  perms::group_exec | perms::others_read |
                                                  perms::others_exec);
    std::filesystem::permissions(path_, perms::owner_read | perms::owner_write | perms::group_read |
                                            perms::others_read);
}

BoardsConf::~BoardsConf()
{
    CloseDriver();
}

void BoardsConf::write(const std::string &text) const
{
    dir_.write("boards.conf", text);
}

Opened BoardsConf::open(const std::string &text) const
{
    write(text);
    return open_capturing();
}

Opened open_with_config(const std::string &path)
{
    ScopedEnv config("KESTO_CONFIG", path.c_str());
    Opened result = open_capturing();
    // Called whether or not the open worked, while KESTO_CONFIG still names path.
    CloseDriver();
    return result;
}
