// The public C header lumascan.h declares every export of the driver library with the binary
// interface of the library's own declarations, and defines every record that crosses them with
// the library's layout as a C compiler sees it.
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

TEST(PublicHeaderTest, DefinesEveryRecordWithTheLibrarysLayout) {
    const Layouts internal = internalLayouts();
    const Layouts published = publicHeaderLayouts();
    EXPECT_FALSE(internal.empty());
    EXPECT_EQ(published.size(), internal.size());
    for (const auto& [field, layout] : internal) {
        ASSERT_EQ(published.count(field), 1u) << field;
        EXPECT_EQ(published.at(field).first, layout.first) << field << " offset";
        EXPECT_EQ(published.at(field).second, layout.second) << field << " size";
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
    EXPECT_NE(Signature<void(std::uint32_t*)>::text(),
              Signature<void(const std::uint32_t*)>::text());
}

}  // namespace
}  // namespace mfp::test
