#pragma once
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Points the configuration folder (and nothing else) at a fresh temporary folder for one
// test, and puts the earlier value back afterwards.
class ConfigDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        had_ = qEnvironmentVariableIsSet("QUELLIN_CONFIG_DIR");
        old_ = qgetenv("QUELLIN_CONFIG_DIR");
        config_ = tmp_.path() + QStringLiteral("/config");
        qputenv("QUELLIN_CONFIG_DIR", config_.toUtf8());
    }
    void TearDown() override
    {
        if (had_)
            qputenv("QUELLIN_CONFIG_DIR", old_);
        else
            qunsetenv("QUELLIN_CONFIG_DIR");
    }

    QTemporaryDir tmp_;
    QString config_;

private:
    bool had_ = false;
    QByteArray old_;
};

// Owner, group and other bits of a file's mode (Qt's "user" bits left out).
inline QFileDevice::Permissions mode_bits(const QString &path)
{
    return QFile::permissions(path) & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                       | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}
