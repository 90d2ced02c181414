// The scripting reader and writer against the host library's descriptor
// suites: which fields a descriptor sets, the reader's status, the calls it
// makes (one more key fetch after a failure, close and dispose), and what
// the writer records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/globals.h"
#include "plugin/script_params.h"
#include "qzhost/session.h"
#include "settings/config.h"

using qz_tone::kConfigUnset;
using qz_tone::ResetConfig;
using qz_tone::tagConfig;

using namespace qzhost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr DescriptorKeyID kLins = FourCC("Lins"), kRate = FourCC("Rate"), kAngl = FourCC("Angl"),
                          kMovx = FourCC("Movx"), kMovy = FourCC("Movy"), kAnti = FourCC("Anti"),
                          kMoir = FourCC("Moir");
constexpr uint32_t U = kConfigUnset;

// A host session whose record the reader and writer see.
struct Host {
  explicit Host(HostOptions o) : session(Entry, std::move(o)) { gFilterRecord = &session.Record(); }
  static void PS_CALLBACK Entry(int16_t, void*, intptr_t*, int16_t* r) { *r = 0; }
  HostSession session;
  PIDescriptorParameters* params() { return session.Record().descriptorParameters; }
};

HostOptions WithDescriptor(std::optional<Descriptor> d) {
  HostOptions o;
  o.document = Document::Flat(plugInModeRGBColor, 8, 8);
  o.scripting.descriptor = std::move(d);
  return o;
}

// The host calls of the reader, as text: "key Rate", "int", "close"...
std::vector<std::string> ReadCalls(const HostSession& s) {
  std::vector<std::string> out;
  for (const HostEvent& e : s.Events()) {
    switch (e.call) {
      case HostCall::GetKey:
        out.push_back(e.answer ? "key " + FourCCText(e.key) : "no key");
        break;
      case HostCall::GetInteger:
        out.push_back("int");
        break;
      case HostCall::GetBoolean:
        out.push_back("bool");
        break;
      case HostCall::CloseReadDescriptor:
        out.push_back("close");
        break;
      case HostCall::DisposeHandle:
        out.push_back("dispose");
        break;
      case HostCall::OpenReadDescriptor:
        out.push_back(e.answer ? "open" : "open fails");
        break;
      default:
        break;
    }
  }
  return out;
}

struct ReadCase {
  const char* what;
  Descriptor descriptor;
  int16_t status;
  tagConfig config;  // after reading, before normalising
  std::vector<std::string> calls;
};

TEST(ScriptReader, descriptors_set_fields_and_status_as_read) {
  const ReadCase cases[] = {
      {"only the rate",
       Descriptor().Integer(kRate, 30),
       0,
       {U, 30, U, U, 1, 0},
       {"open", "key Rate", "int", "no key", "close", "dispose"}},
      {"all six",
       Descriptor()
           .Integer(kLins, 600)
           .Integer(kRate, 40)
           .Integer(kAngl, 0)
           .Integer(kMovx, 100)
           .Boolean(kAnti, 0)
           .Boolean(kMoir, 1),
       0,
       {600, 40, 0, 100, 0, 1},
       {"open", "key Lins", "int", "key Rate", "int", "key Angl", "int", "key Movx", "int",
        "key Anti", "bool", "key Moir", "bool", "no key", "close", "dispose"}},
      {"Movy is not read: one more key is fetched, then reading stops",
       Descriptor().Integer(kLins, 700).Integer(kMovy, 3).Integer(kRate, 30).Integer(kAngl, 1),
       -1,
       {700, U, U, U, 1, 0},
       {"open", "key Lins", "int", "key Movy", "key Rate", "close", "dispose"}},
      {"an unknown key",
       Descriptor().Integer(FourCC("Zzzz"), 1),
       -1,
       {U, U, U, U, 1, 0},
       {"open", "key Zzzz", "no key", "close", "dispose"}},
      {"an empty descriptor",
       Descriptor(),
       -1,
       {U, U, U, U, 1, 0},
       {"open", "no key", "close", "dispose"}},
      {"the host answers readErr",
       Descriptor()
           .Integer(kLins, 300)
           .Failing(kRate, typeInteger, readErr)
           .Integer(kAngl, 5)
           .Integer(kMovx, 6),
       -1,
       {300, U, U, U, 1, 0},
       {"open", "key Lins", "int", "key Rate", "int", "key Angl", "close", "dispose"}},
      {"another host error keeps the status",
       Descriptor().Failing(kAnti, typeBoolean, paramErr).Integer(kRate, 9).Integer(kAngl, 5),
       0,
       {U, U, U, U, 1, 0},
       {"open", "key Anti", "bool", "key Rate", "close", "dispose"}},
      {"a value of the wrong type is a host error",
       Descriptor().Boolean(kLins, 1),
       0,
       {U, U, U, U, 1, 0},
       {"open", "key Lins", "int", "no key", "close", "dispose"}},
      {"negative integers keep their bits",
       Descriptor().Integer(kLins, -1).Integer(kMovx, -20),
       0,
       {U, U, U, uint32_t(-20), 1, 0},
       {"open", "key Lins", "int", "key Movx", "int", "no key", "close", "dispose"}},
      {"flag bytes as received",
       Descriptor().Boolean(kAnti, 7).Boolean(kMoir, 255),
       0,
       {U, U, U, U, 7, 255},
       {"open", "key Anti", "bool", "key Moir", "bool", "no key", "close", "dispose"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Host h(WithDescriptor(c.descriptor));
    ResetConfig(config);
    uint8_t display = 0x55;
    EXPECT_EQ(ReadScriptParams(&display), c.status);
    EXPECT_EQ(config, c.config);
    EXPECT_EQ(ReadCalls(h.session), c.calls);
    EXPECT_EQ(h.params()->descriptor, nullptr);
    EXPECT_THAT(h.session.ExpectedKeyLists(),
                ElementsAre(ElementsAre(kLins, kRate, kAngl, kMovx, kMovy, kAnti, kMoir)));
    EXPECT_THAT(h.session.Problems(), IsEmpty());
  }
}

TEST(ScriptReader, the_display_flag_follows_play_info) {
  for (auto [playInfo, flag] :
       {std::pair{plugInDialogDontDisplay, 0}, {plugInDialogDisplay, 1}, {plugInDialogSilent, 0}}) {
    HostOptions o = WithDescriptor(Descriptor().Integer(kRate, 30));
    o.scripting.playInfo = playInfo;
    Host h(o);
    ResetConfig(config);
    uint8_t display = 0x55;
    EXPECT_EQ(ReadScriptParams(&display), 0);
    EXPECT_EQ(display, flag) << playInfo;
  }
}

TEST(ScriptReader, without_a_way_to_read_nothing_is_closed_or_disposed) {
  struct Case {
    const char* what;
    HostOptions options;
    bool displayWritten;
  };
  HostOptions none = WithDescriptor(Descriptor().Integer(kRate, 30));
  none.scripting.present = false;
  HostOptions noProcs = WithDescriptor(Descriptor().Integer(kRate, 30));
  noProcs.scripting.readProcs = false;
  noProcs.scripting.playInfo = plugInDialogDisplay;
  HostOptions noToken = WithDescriptor(Descriptor().Integer(kRate, 30));
  noToken.scripting.openReadFails = true;
  noToken.scripting.playInfo = plugInDialogDisplay;
  const Case cases[] = {{"no descriptor parameters", none, false},
                        {"no read procedures", noProcs, true},
                        {"open yields no token", noToken, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Host h(c.options);
    ResetConfig(config);
    uint8_t display = 0x55;
    EXPECT_EQ(ReadScriptParams(&display), -1);
    EXPECT_EQ(display, c.displayWritten ? 1 : 0x55);
    EXPECT_EQ(config.rate, U);
    EXPECT_EQ(h.session.Count(HostCall::CloseReadDescriptor), 0u);
    EXPECT_EQ(h.session.Count(HostCall::DisposeHandle), 0u);
    if (h.params()) {
      EXPECT_NE(h.params()->descriptor, nullptr);  // still the host's
    }
    EXPECT_THAT(h.session.Problems(), IsEmpty());
  }
}

TEST(ScriptReader, a_partly_filled_suite_reads_as_host_errors_not_as_a_crash) {
  {
    Host h(WithDescriptor(Descriptor().Integer(kRate, 30).Integer(kLins, 200)));
    h.params()->readDescriptorProcs->getIntegerProc = nullptr;
    ResetConfig(config);
    uint8_t display = 0;
    EXPECT_EQ(ReadScriptParams(&display), 0);  // a host error keeps the status
    EXPECT_EQ(config.rate, U);
    EXPECT_EQ(ReadCalls(h.session),
              (std::vector<std::string>{"open", "key Rate", "key Lins", "close", "dispose"}));
  }
  {
    Host h(WithDescriptor(Descriptor().Integer(kRate, 30)));
    h.params()->readDescriptorProcs->getKeyProc = nullptr;
    ResetConfig(config);
    uint8_t display = 0;
    EXPECT_EQ(ReadScriptParams(&display), -1);
    EXPECT_EQ(ReadCalls(h.session), (std::vector<std::string>{"open", "close", "dispose"}));
  }
  {
    Host h(WithDescriptor(Descriptor().Integer(kRate, 30)));
    h.params()->writeDescriptorProcs->closeWriteDescriptorProc = nullptr;
    EXPECT_EQ(WriteScriptParams(), 0);
    EXPECT_EQ(h.session.Count(HostCall::OpenWriteDescriptor), 0u);  // no token left open
    EXPECT_EQ(h.session.CurrentDescriptor(), Descriptor().Integer(kRate, 30));
  }
}

TEST(ScriptReader, a_missing_descriptor_handle_reads_no_keys_and_disposes_nothing) {
  Host h(WithDescriptor(std::nullopt));
  ResetConfig(config);
  uint8_t display = 0;
  EXPECT_EQ(ReadScriptParams(&display), -1);
  EXPECT_EQ(ReadCalls(h.session), (std::vector<std::string>{"open", "no key", "close"}));
}

TEST(ScriptWriter, records_the_six_settings_in_order_and_marks_the_recording_optional) {
  Host h(WithDescriptor(Descriptor().Integer(kRate, 30)));  // an old descriptor to replace
  h.params()->recordInfo = plugInDialogNone;
  config = tagConfig{1000, 75, 1800, 0, 0, 1};
  EXPECT_EQ(WriteScriptParams(), 0);
  EXPECT_EQ(h.session.CurrentDescriptor(), Descriptor()
                                               .Integer(kLins, 1000)
                                               .Integer(kRate, 75)
                                               .Integer(kAngl, 1800)
                                               .Integer(kMovx, 0)
                                               .Boolean(kAnti, 0)
                                               .Boolean(kMoir, 1));
  EXPECT_EQ(h.params()->recordInfo, plugInDialogOptional);
  EXPECT_EQ(h.session.Count(HostCall::DisposeHandle), 1u);  // the old one
  EXPECT_THAT(h.session.Problems(), IsEmpty());
}

TEST(ScriptWriter, put_errors_are_ignored) {
  HostOptions o = WithDescriptor(std::nullopt);
  o.scripting.putError = writErr;
  Host h(o);
  config = tagConfig{500, 20, 900, 50, 1, 0};
  EXPECT_EQ(WriteScriptParams(), 0);
  EXPECT_EQ(h.session.Count(HostCall::PutInteger), 4u);
  EXPECT_EQ(h.session.Count(HostCall::PutBoolean), 2u);
  EXPECT_EQ(h.session.Count(HostCall::CloseWriteDescriptor), 1u);
  EXPECT_TRUE(h.session.CurrentDescriptor());
}

TEST(ScriptWriter, without_a_way_to_write_the_old_descriptor_stays) {
  HostOptions noProcs = WithDescriptor(Descriptor().Integer(kRate, 30));
  noProcs.scripting.writeProcs = false;
  HostOptions noToken = WithDescriptor(Descriptor().Integer(kRate, 30));
  noToken.scripting.openWriteFails = true;
  for (const HostOptions& o : {noProcs, noToken}) {
    Host h(o);
    h.params()->recordInfo = plugInDialogNone;
    EXPECT_EQ(WriteScriptParams(), 0);
    EXPECT_EQ(h.session.CurrentDescriptor(), Descriptor().Integer(kRate, 30));
    EXPECT_EQ(h.params()->recordInfo, plugInDialogNone);
    EXPECT_EQ(h.session.Count(HostCall::DisposeHandle), 0u);
  }
  HostOptions none = WithDescriptor(std::nullopt);
  none.scripting.present = false;
  Host h(none);
  EXPECT_EQ(WriteScriptParams(), 0);
  EXPECT_THAT(h.session.Events(), IsEmpty());
}

TEST(ScriptRoundTrip, a_write_then_a_read_gives_back_the_same_six_values) {
  Host h(WithDescriptor(Descriptor().Integer(kLins, 100)));
  ResetConfig(config);
  uint8_t display = 0;
  ASSERT_EQ(ReadScriptParams(&display), 0);         // consumes the descriptor
  config = tagConfig{3000000000u, 5, 1, 99, 1, 0};  // any 32 bits survive
  const tagConfig written = config;
  ASSERT_EQ(WriteScriptParams(), 0);
  EXPECT_EQ(h.session.Count(HostCall::DisposeHandle), 1u);  // nothing left to dispose of

  ResetConfig(config);
  ASSERT_EQ(ReadScriptParams(&display), 0);
  EXPECT_EQ(config, written);
  EXPECT_THAT(h.session.Problems(), IsEmpty());
}

}  // namespace
