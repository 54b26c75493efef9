// The public C header lumascan.h declares every export of the driver library with the binary
// interface of the library's own declarations (records defined there have the same sizes).
#include <gtest/gtest.h>

#include "tests/exports/export_signature.h"

namespace mfp::test {
namespace {

TEST(PublicHeaderTest, DeclaresEveryExportAsTheLibraryDefinesIt) {
    const Signatures internal = internalSignatures();
    const Signatures published = publicHeaderSignatures();
    EXPECT_EQ(internal.size(), 92u);
    for (const auto& [name, signature] : internal) {
        EXPECT_EQ(published.at(name), signature) << name;
    }
}

TEST(PublicHeaderTest, TheSignatureTextsTellTheTypesApart) {
    struct Record {
        char bytes[3];
    };
    struct Opaque;
    EXPECT_EQ(Signature<std::uint8_t(const Record*, char*, std::uint16_t)>::text(),
              "uint8(const record3*,int8*,uint16,)");
    EXPECT_EQ(Signature<void(Opaque*, std::int32_t)>::text(), "void(incomplete*,int32,)");
    EXPECT_NE(Signature<void(std::uint32_t*)>::text(), Signature<void(const std::uint32_t*)>::text());
}

}  // namespace
}  // namespace mfp::test
