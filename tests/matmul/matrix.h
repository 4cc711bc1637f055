// Test matrices in guarded memory: the last stored element sits flush
// against a guard page, rows between the extent and the leading dimension
// hold sentinels, and values span several binades so that any change of the
// order of operations shows in the bits.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "guarded.h"
#include "reference.h"

namespace morvat_test {

template <class E>
struct scalar_of {
  using type = E;
};
template <class T>
struct scalar_of<cx<T>> {
  using type = T;
};

// Sentinels: a quiet NaN with a payload nothing computes (so that a read of
// a padding element poisons the result) and its bit pattern checked after.
template <class T>
T sentinel() {
  if constexpr (sizeof(T) == 8) {
    const uint64_t bits = 0x7ff8'5e47'1e1d'0badull;
    T v;
    std::memcpy(&v, &bits, 8);
    return v;
  } else {
    const uint32_t bits = 0x7fc5'0badu;
    T v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
}

enum class fill { plain, special };

// An entry point's signature (A, B, C, M, K, N, lda, ldb, ldc) for any type.
using entry_fn = void (*)(const void *, const void *, void *, u64, u64, u64, u64, u64, u64);
template <class F>
entry_fn as_entry(F *f) {
  return reinterpret_cast<entry_fn>(f);
}

template <class E>
class matrix {
 public:
  using T = typename scalar_of<E>::type;
  static constexpr int kParts = sizeof(E) / sizeof(T);

  matrix(u64 rows, u64 cols, u64 ld, std::mt19937_64 &rng, fill f = fill::plain)
      : rows_(rows), cols_(cols), ld_(ld) {
    const u64 n = cols ? ld * (cols - 1) + rows : 0;
    buf_ = std::make_unique<guarded_buffer>(n * sizeof(E) + 1);
    data_ = reinterpret_cast<E *>(buf_->flush_end(n * sizeof(E)));
    std::uniform_real_distribution<T> u(-1, 1);
    std::uniform_int_distribution<int> ex(-6, 6), pick(0, 40);
    for (u64 j = 0; j < cols; ++j)
      for (u64 i = 0; i < ld && j * ld + i < n; ++i) {
        T *parts = reinterpret_cast<T *>(data_ + j * ld + i);
        for (int q = 0; q < kParts; ++q) {
          T v = i < rows ? std::ldexp(u(rng), ex(rng)) : sentinel<T>();
          if (i < rows && f == fill::special) {
            switch (pick(rng)) {
              case 0: v = std::numeric_limits<T>::infinity(); break;
              case 1: v = -std::numeric_limits<T>::infinity(); break;
              case 2: v = std::numeric_limits<T>::quiet_NaN(); break;
              case 3: v = -T(0); break;
              case 4: v = std::numeric_limits<T>::max(); break;
              default: break;
            }
          }
          parts[q] = v;
        }
      }
  }
  E *data() const { return data_; }
  u64 ld() const { return ld_; }
  E &at(u64 i, u64 j) const { return data_[i + j * ld_]; }
  // A copy of every stored element, padding included.
  std::vector<E> snapshot() const {
    const u64 n = cols_ ? ld_ * (cols_ - 1) + rows_ : 0;
    return std::vector<E>(data_, data_ + n);
  }

 private:
  u64 rows_, cols_, ld_;
  std::unique_ptr<guarded_buffer> buf_;
  E *data_ = nullptr;
};

// Every element of `got` as `want` (the first `rows` of each column as same()
// does, the padding bit for bit), reporting the first difference.
template <class E>
::testing::AssertionResult all_same(const std::vector<E> &got, const std::vector<E> &want, u64 ld, u64 rows) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "size differs";
  for (size_t x = 0; x < got.size(); ++x)
    // Rows past the extent must keep their sentinels bit for bit.
    if (x % ld < rows ? !same(got[x], want[x]) : std::memcmp(&got[x], &want[x], sizeof(E)) != 0) {
      using T = typename scalar_of<E>::type;
      const T *g = reinterpret_cast<const T *>(&got[x]), *w = reinterpret_cast<const T *>(&want[x]);
      auto r = ::testing::AssertionFailure() << "element (" << x % ld << ", " << x / ld << "): got";
      for (size_t q = 0; q < sizeof(E) / sizeof(T); ++q) r << " " << std::hexfloat << g[q];
      r << ", want";
      for (size_t q = 0; q < sizeof(E) / sizeof(T); ++q) r << " " << std::hexfloat << w[q];
      return r;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace morvat_test
