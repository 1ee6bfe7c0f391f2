/*
 * Runs isCompleteScreenFrame over a table of samples and expects true only when the sample is
 * valid, has an image and carries the status `complete`.
 */
#include "main/capture/CompleteScreenFrame.h"

#include <gtest/gtest.h>

using namespace pemblo;

TEST(CompleteScreenFrame, OnlyValidImagesWithCompleteStatus) {
    const QImage image(4, 4, QImage::Format_RGB32);
    struct Row {
        bool valid;
        bool hasImage;
        std::optional<FrameStatus> status;
        bool expected;
    };
    // Only the first row passes; each of the others breaks exactly one of the three conditions.
    const Row rows[] = {
        {true, true, FrameStatus::complete, true},   {true, true, FrameStatus::idle, false},
        {true, true, FrameStatus::blank, false},     {true, true, FrameStatus::suspended, false},
        {true, true, FrameStatus::started, false},   {true, true, FrameStatus::stopped, false},
        {true, true, std::nullopt, false},  // no attachments
        {false, true, FrameStatus::complete, false}, {true, false, FrameStatus::complete, false},
    };
    for (const auto& r : rows) {
        StreamSample s;
        s.valid = r.valid;
        if (r.hasImage) s.image = image;
        s.frameStatus = r.status;
        // On failure the row is identified by its flags and status number, with -1 for no status.
        EXPECT_EQ(isCompleteScreenFrame(s), r.expected)
            << r.valid << r.hasImage << (r.status ? static_cast<int>(*r.status) : -1);
    }
}
