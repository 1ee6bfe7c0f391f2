// Qt's own dialogs and buttons in the application's language although the process runs in the
// C locale (ctest gives this test LANG=C.UTF-8).

#include "main/library/OutputLibrary.h"
#include "main/shell/AppInfo.h"
#include "tests/TempHome.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pemblo;

namespace {

// Drops the mnemonic with its brackets, so "保存(&S)" becomes "保存" and compares equal to the bare
// word.
QString plain(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\(?&.\\)?"))).trimmed(); }

}  // namespace

TEST(QtTranslations, StockDialogsAndButtonsSpeakChineseInTheCLocale) {
    // Under a Chinese system locale the texts below would not show that the loading call is what
    // brings the translation.
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese);
    ASSERT_TRUE(loadQtTranslations());

    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("m"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(plain(box.button(QMessageBox::Ok)->text()), "确定");
    EXPECT_EQ(plain(box.button(QMessageBox::Cancel)->text()), "取消");

    // The save dialog of a recording or a workbook, as the application runs it.
    pemblo::test::TempHome home;
    QStringList buttons, labels;
    // The location call below blocks until its dialog closes, so the dialog can only be read from
    // a timer that fires inside the dialog's own event loop.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A tick that comes before the dialog is on the screen does nothing; the next one, 20 ms
        // later, looks again.
        if (!dialog || !dialog->isVisible()) return;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible() && !b->text().isEmpty()) buttons << plain(b->text());
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) labels << plain(l->text());
        // Comes after the texts are read, since a closed dialog has no visible children, and lets
        // the blocked call return.
        dialog->reject();
    });
    poll.start();
    const auto chosen = OutputLibrary::location(QStringLiteral("a.mp4"), QStringLiteral("video/mp4"), std::nullopt);
    poll.stop();
    // A cancelled dialog yields a result that holds no place.
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->has_value());
    // These two also fail if no dialog was ever read, when the loop below would have nothing to
    // check.
    EXPECT_TRUE(buttons.contains("保存")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("取消")) << buttons.join('|').toStdString();
    const QRegularExpression english(QStringLiteral("\\b(Save|Cancel|Look in|Files of type|File name)\\b"));
    for (const QString& text : buttons + labels) EXPECT_FALSE(english.match(text).hasMatch()) << text.toStdString();
}
