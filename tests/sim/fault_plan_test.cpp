// The text form of injected faults, as mfpsim's users write them.
#include <gtest/gtest.h>

#include "sim/fault_plan.h"

namespace mfp::sim {
namespace {

TEST(FaultParseTest, ReadsEverySetting) {
    std::string error;
    // Hex settings are read with small letters too: op=0x2a comes back as 0x2A. key, asc and ascq
    // fill the sense triple, and type fills the data type.
    const auto fault = Fault::parse("check,nth=3,key=5,asc=0x24,ascq=1,op=0x2a,type=0x86,repeat",
                                    error);
    ASSERT_TRUE(fault) << error;
    EXPECT_EQ(fault->kind, FaultKind::CheckCondition);
    EXPECT_EQ(fault->nth, 3u);
    EXPECT_EQ(fault->sense, (Sense{5, 0x24, 1}));
    EXPECT_EQ(fault->opcode, 0x2A);
    EXPECT_EQ(fault->dataType, 0x86);
    EXPECT_TRUE(fault->repeat);
}

TEST(FaultParseTest, ChoosesThePhaseThatFitsTheKind) {
    std::string error;
    // Without phase=, the kind picks the phase: short-read and refuse-read get Data, status gets
    // Status, refuse-write gets Command. An explicit phase overrides the choice.
    EXPECT_EQ(Fault::parse("short-read,length=20", error)->phase, FaultPhase::Data);
    EXPECT_EQ(Fault::parse("refuse-read", error)->phase, FaultPhase::Data);
    EXPECT_EQ(Fault::parse("status,value=1", error)->phase, FaultPhase::Status);
    EXPECT_EQ(Fault::parse("refuse-write", error)->phase, FaultPhase::Command);
    EXPECT_EQ(Fault::parse("refuse-read,phase=status", error)->phase, FaultPhase::Status);
}

TEST(FaultParseTest, DescribeGivesBackTheSameFault) {
    std::string error;
    for (const char* text : {"check,nth=2,key=6,asc=0x29,ascq=0", "short-write,phase=data,length=100",
                             "disappear,phase=status,op=0x28,type=0x6b", "delay,ms=250,repeat",
                             "status,value=4"}) {
        const auto fault = Fault::parse(text, error);
        ASSERT_TRUE(fault) << text << ": " << error;
        // Round trip: the text from describe must parse again and describe itself the same way. It
        // is compared with the first describe, not with the text written by hand.
        const auto again = Fault::parse(fault->describe(), error);
        ASSERT_TRUE(again) << fault->describe() << ": " << error;
        EXPECT_EQ(again->describe(), fault->describe());
    }
}

TEST(FaultParseTest, RejectsWhatItDoesNotUnderstand) {
    // Empty text, an unknown kind, a key too large, an nth of zero, an unknown setting, a word for
    // a number, an unknown phase, and a setting without its value: each must fail and leave an
    // error message.
    for (const char* text : {"", "explode", "check,key=300", "check,nth=0", "check,colour=red",
                             "short-read,length=ten", "check,phase=later", "check,key"}) {
        std::string error;
        EXPECT_FALSE(Fault::parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace mfp::sim
