// The constant-propagation check: agreeing values return, every type's
// report on standard output, IEEE comparison of the floating types, and
// the invalid type and kind.

#include <cstdint>
#include <cstring>
#include <string>

#include "check_test_util.h"
#include "morvat.h"

namespace morvat_test {
namespace {

uint64_t f32_bits(float f, uint32_t upper = 0) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return uint64_t(upper) << 32 | b;
}
uint64_t f64_bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

struct args {
  int32_t kind;
  uint32_t type;
  uint64_t a, a2, b, b2;
};

void call(const args &x) { _IPO_Check_CP(x.kind, x.type, x.a, x.a2, x.b, x.b2); }

const uint64_t kNaN32 = 0x7FC00000, kNaN64 = 0x7FF8000000000000;

TEST(ConstantPropagation, AgreeingValuesReturn) {
  const args rows[] = {
      {0, 0, 5, 1, 5, 2},  // second words unused
      {1, 1, uint64_t(-7), 0, uint64_t(-7), 0},
      {2, 2, f32_bits(0.0f), 0, f32_bits(-0.0f), 0},         // +0 and -0
      {0, 2, f32_bits(1.5f, 0xFFFF), 0, f32_bits(1.5f), 0},  // only the low 32 bits
      {1, 3, 1, 2, 1, 2},
      {2, 4, uint64_t(-1), 9, uint64_t(-1), 9},
      {0, 5, f64_bits(-0.0), 0, f64_bits(0.0), 0},
      {3, 0, 4, 0, 4, 0},  // a bad kind goes unnoticed while the values agree
  };
  for (const args &x : rows) call(x);
}

TEST(ConstantPropagation, DisagreementIsReportedOnStandardOutput) {
  const struct {
    args x;
    const char *report;
  } rows[] = {
      {{0, 0, 5, 0, 6, 0}, "Constant propagation error (FORMAL substitution):\n\tI32 5 != 6\n"},
      {{1, 0, 0xABCDEF, 0, 0x10, 0},
       "Constant propagation error (RETURN substitution):\n\tI32 abcdef != 10\n"},
      {{2, 1, uint64_t(-5), 0, 7, 0}, "Constant propagation error (GLOBAL substitution):\n\tSI32 -5 != 7\n"},
      {{0, 2, f32_bits(1.5f), 0, f32_bits(2.5f), 0},
       "Constant propagation error (FORMAL substitution):\n\tF32 1.500000 != 2.500000\n"},
      {{0, 2, kNaN32, 0, kNaN32, 0}, "Constant propagation error (FORMAL substitution):\n\tF32 nan != nan\n"},
      {{1, 3, 1, 2, 1, 3}, "Constant propagation error (RETURN substitution):\n\tI64 1:2 != 1:3\n"},
      {{1, 3, 0xA, 2, 0xB, 2}, "Constant propagation error (RETURN substitution):\n\tI64 a:2 != b:2\n"},
      {{2, 4, uint64_t(-1), 2, uint64_t(-1), uint64_t(-3)},
       "Constant propagation error (GLOBAL substitution):\n\tSI64 -1:2 != -1:-3\n"},
      {{2, 5, f64_bits(-0.0), 0, f64_bits(1.0), 0},
       "Constant propagation error (GLOBAL substitution):\n\tF64 -0.000000 != 1.000000\n"},
      {{0, 5, kNaN64, 0, kNaN64, 0}, "Constant propagation error (FORMAL substitution):\n\tF64 nan != nan\n"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.x.kind << ", type " << r.x.type);
    expect_abort_report([&] { call(r.x); }, r.report, "");
  }
}

// An invalid type is reported whatever the values; an invalid kind once the
// values disagree (it would otherwise pick a message outside the three
// kind words).
TEST(ConstantPropagation, InvalidTypeOrKind) {
  const args rows[] = {{0, 6, 1, 0, 1, 0}, {0, 6, 1, 0, 2, 0},  {0, UINT32_MAX, 0, 0, 0, 0},
                       {3, 0, 1, 0, 2, 0}, {-1, 0, 1, 0, 2, 0}, {INT32_MAX, 5, 0, 0, kNaN64, 0}};
  for (const args &x : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << x.kind << ", type " << x.type);
    expect_abort_report([&] { call(x); }, "Bad second argument\n", "");
  }
}

}  // namespace
}  // namespace morvat_test
