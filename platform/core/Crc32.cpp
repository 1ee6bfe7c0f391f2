/*
 * Computes the zlib CRC-32 of a byte array; empty input gives 0.
 */
#include "platform/core/Crc32.h"

#include <zlib.h>

namespace pemblo {

std::uint32_t crc32(const QByteArray& data) {
    return static_cast<std::uint32_t>(
        crc32_z(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<z_size_t>(data.size())));
}

}  // namespace pemblo
