#include "main/text/ScreenshotTable.h"

#include "ArchiveSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace pemblo;
using ScreenshotTable::ZipEntry;
using ScreenshotTable::zipPackage;

TEST(ZipPackage, EmptyArchiveIsTheEndRecordAlone) {
    const auto zip = zipPackage({});
    ASSERT_TRUE(zip);
    // 4 signature bytes plus 18 zero bytes make the 22-byte end record: no entries, a directory of
    // size 0 at offset 0, and no comment.
    EXPECT_EQ(*zip, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

TEST(ZipPackage, OneEmptyEntryByteLayout) {
    const QByteArray name = "dir/empty.xml";
    const auto zip = zipPackage({{QString::fromLatin1(name), QByteArray()}});
    ASSERT_TRUE(zip);
    const QByteArray& z = *zip;
    const int n = name.size();
    ASSERT_EQ(z.size(), 30 + n + 46 + n + 22);

    // Local header: signature, version 20, flags 0, stored, time 0, date 1980-01-01, CRC 0,
    // sizes 0, name length, no extra field.
    const QByteArray local = QByteArray("PK\x03\x04", 4) +
                             QByteArray::fromHex(
                                 "1400"
                                 "0000"
                                 "0000"
                                 "0000"
                                 "2100"
                                 "00000000"
                                 "00000000"
                                 "00000000") +
                             le16(n) + le16(0);
    EXPECT_EQ(z.left(30), local);
    EXPECT_EQ(z.mid(30, n), name);

    const int cd = 30 + n;
    EXPECT_EQ(z.mid(cd, 4), QByteArray("PK\x01\x02", 4));
    EXPECT_EQ(u16(z, cd + 4), 20);                        // version made by
    EXPECT_EQ(z.mid(cd + 6, 26), local.mid(4, 26));       // the shared block
    EXPECT_EQ(z.mid(cd + 32, 14), QByteArray(14, '\0'));  // comment, disk, attributes, offset 0
    EXPECT_EQ(z.mid(cd + 46, n), name);

    const int end = cd + 46 + n;
    EXPECT_EQ(z.mid(end, 8), QByteArray("PK\x05\x06", 4) + QByteArray(4, '\0'));
    EXPECT_EQ(u16(z, end + 8), 1);
    EXPECT_EQ(u16(z, end + 10), 1);
    EXPECT_EQ(u32(z, end + 12), static_cast<quint32>(46 + n));
    EXPECT_EQ(u32(z, end + 16), static_cast<quint32>(cd));
    EXPECT_EQ(u16(z, end + 20), 0);
}

TEST(ZipPackage, OffsetsSizesAndChecksumsOfSeveralEntries) {
    const std::vector<ZipEntry> entries = {
        {"check.txt", "123456789"},
        {"文字/表.xml", QString("表格，Table").toUtf8()},
        {"last", "x"},
    };
    const auto zip = zipPackage(entries);
    ASSERT_TRUE(zip);
    const auto read = storedEntries(*zip);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), entries.size());

    // Running sum of expected local header positions: 0, then 30 + 9 + 9 = 48, then 48 + 30 + 14 +
    // 14 = 106. After the loop it is 141, where the central directory must start.
    quint32 offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const StoredEntry& e = (*read)[i];
        EXPECT_EQ(e.name, entries[i].name);
        EXPECT_EQ(e.content, entries[i].content);
        EXPECT_EQ(e.localOffset, offset);
        EXPECT_EQ(e.method, 0);
        EXPECT_TRUE(e.headersAgree) << e.name.toStdString();
        offset += 30 + static_cast<quint32>(entries[i].name.toUtf8().size() + entries[i].content.size());
    }
    // The standard check value of CRC-32, and sizes counted in bytes, not characters.
    EXPECT_EQ((*read)[0].crc, 0xCBF43926u);
    EXPECT_EQ((*read)[1].size, static_cast<quint32>(QString("表格，Table").toUtf8().size()));
    // The offset field sits 16 bytes into the 22-byte end record, hence 6 bytes from the end as
    // long as the archive comment is empty.
    EXPECT_EQ(u32(*zip, static_cast<int>(zip->size()) - 6), offset);  // central directory offset

    EXPECT_EQ(*zipPackage(entries), *zip);  // deterministic
}

TEST(ZipPackage, StandardReaderTestsAndListsStoredEntries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<ZipEntry> entries = {{"a.txt", "alpha\n"}, {"sub/b.xml", "<b>中文</b>"}, {"empty", ""}};
    const auto zip = zipPackage(entries);
    ASSERT_TRUE(zip);
    const QString path = dir.filePath("t.zip");
    ASSERT_TRUE(writeFile(path, *zip));

    const auto [testCode, testOut] = run("unzip", {"-t", path});
    EXPECT_EQ(testCode, 0) << testOut.toStdString();
    EXPECT_TRUE(testOut.contains("No errors detected")) << testOut.toStdString();

    const auto [listCode, listOut] = run("unzip", {"-v", path});
    EXPECT_EQ(listCode, 0);
    EXPECT_EQ(listOut.count("Stored"), 3) << listOut.toStdString();

    const auto [catCode, catOut] = run("unzip", {"-p", path, "sub/b.xml"});
    EXPECT_EQ(catCode, 0);
    EXPECT_EQ(catOut, QString("<b>中文</b>"));
}

TEST(ZipPackage, RefusesWhatItsFieldsCannotHold) {
    // Name length is a 16-bit field: 65535 is the largest that fits, and 65536 must be refused
    // rather than wrap to 0.
    EXPECT_EQ(zipPackage({{QString(65536, 'n'), "x"}}).error(), WorkbookError::archiveTooLarge());
    EXPECT_TRUE(zipPackage({{QString(65535, 'n'), "x"}}));

    // The end record's entry count has the same 16-bit limit. Every entry is named "e", so this
    // also shows that duplicate names are accepted.
    std::vector<ZipEntry> many(65536, ZipEntry{"e", {}});
    EXPECT_EQ(zipPackage(many).error(), WorkbookError::archiveTooLarge());
    many.pop_back();
    EXPECT_TRUE(zipPackage(many));
}
