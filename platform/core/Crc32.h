#pragma once
// The CRC-32 of ZIP entries (the polynomial of ISO 3309, as zlib computes it).

#include <QByteArray>

#include <cstdint>

namespace pemblo {

std::uint32_t crc32(const QByteArray& data);

}  // namespace pemblo
