// The POSIX serial port on a pseudo-terminal: a terminal named as the port is given back as
// it was found, whichever way the sender ends.

#include "fiscal/link.h"
#include "fiscal/transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace rs::fiscal;

namespace {

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        // As a shell leaves a terminal: line editing and echo on.
        ASSERT_EQ(::tcgetattr(slave, &found), 0);
        ASSERT_TRUE(found.c_lflag & ICANON);
        ASSERT_TRUE(found.c_lflag & ECHO);
    }
    void TearDown() override {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    termios now() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
    bool asFound() const {
        const termios t = now();
        return t.c_iflag == found.c_iflag && t.c_oflag == found.c_oflag &&
               t.c_cflag == found.c_cflag && t.c_lflag == found.c_lflag &&
               std::memcmp(t.c_cc, found.c_cc, sizeof t.c_cc) == 0 &&
               ::cfgetispeed(&t) == ::cfgetispeed(&found) &&
               ::cfgetospeed(&t) == ::cfgetospeed(&found);
    }

    int master = -1, slave = -1;
    std::string name;
    termios found{};
};

TEST_F(Terminal, IsRawWhileOpenAndAsFoundAfter) {
    {
        auto port = openSerialPort(name, 9600);
        EXPECT_FALSE(now().c_lflag & (ICANON | ECHO));
        EXPECT_FALSE(asFound());
    }
    EXPECT_TRUE(asFound());
}

TEST_F(Terminal, IsAsFoundAfterEveryFailure) {
    // Nobody answers on the other side: the command fails, the port closes on the way out.
    try {
        auto port = openSerialPort(name, 115200);
        LinkLimits quick;
        quick.answerTimeout = std::chrono::milliseconds(20);
        quick.maxTries = 2;
        Link link(*port, 0x20, nullptr, quick);
        link.execute(74, "X");
        ADD_FAILURE() << "an answer from nobody";
    } catch (const FiscalError& e) {
        EXPECT_EQ(e.kind(), FiscalError::Kind::NoAnswer);
    }
    EXPECT_TRUE(asFound());
    // A second sender finds the port taken and leaves it to the first.
    {
        auto first = openSerialPort(name, 9600);
        EXPECT_THROW(openSerialPort(name, 9600), FiscalError);
        EXPECT_FALSE(now().c_lflag & ICANON);
    }
    EXPECT_TRUE(asFound());
}

} // namespace
