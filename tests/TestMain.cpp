#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A key left down in the X server (xdotool sends the release of `key --window` to a window that
// closed on the press) spoils the keys of every later test on that server, in any process. A
// test that leaves one fails the run; the keys are let go so that the tests after it run clean.
class HeldKeys : public testing::EmptyTestEventListener {
public:
    bool found = false;

    void OnTestEnd(const testing::TestInfo& test) override {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        std::vector<xcb_keycode_t> down;
        if (xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
            for (int code = 8; code < 256; ++code)
                if (keymap->keys[code / 8] & (1 << (code % 8))) down.push_back(static_cast<xcb_keycode_t>(code));
            std::free(keymap);
        }
        for (xcb_keycode_t code : down) {
            std::fprintf(stderr, "%s.%s left key code %d held down in the X server\n", test.test_suite_name(),
                         test.name(), code);
            xcb_test_fake_input(c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the releases are done
        xcb_disconnect(c);
        found = found || !down.empty();
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PembloTests"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pemblo"));
    HeldKeys* held = nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        held = new HeldKeys;
        testing::UnitTest::GetInstance()->listeners().Append(held);  // owned by the listener list
    }
    const int failed = RUN_ALL_TESTS();
    return failed != 0 || (held && held->found) ? 1 : 0;
}
