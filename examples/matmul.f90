! Fortran calling the MATMUL entry points of the run-time library directly,
! through bind(C), and checking them against the MATMUL intrinsic.
!
!   gfortran matmul.f90 $(pkg-config --libs morvat)
!
! Every operand holds small integers, so every product and sum is exact
! and the results must equal the intrinsic's bit for bit whatever the
! order of the operations.
module morvat_matmul
  use, intrinsic :: iso_c_binding, only: c_double, c_float, c_int64_t
  implicit none
  ! _MATMUL_<type>_<a>_<b>(A, B, C, M, K, N, lda, ldb, ldc): C = op(A) op(B),
  ! column-major, n = as stored, t = stored transposed.
  abstract interface
    subroutine matmul_r8(a, b, c, m, k, n, lda, ldb, ldc) bind(c)
      import :: c_double, c_int64_t
      real(c_double), intent(in) :: a(*), b(*)
      real(c_double), intent(out) :: c(*)
      integer(c_int64_t), value :: m, k, n, lda, ldb, ldc
    end subroutine
  end interface
  procedure(matmul_r8), bind(c, name="_MATMUL_r8_n_n") :: matmul_r8_n_n
  procedure(matmul_r8), bind(c, name="_MATMUL_r8_n_t") :: matmul_r8_n_t
  procedure(matmul_r8), bind(c, name="_MATMUL_r8_t_n") :: matmul_r8_t_n
  procedure(matmul_r8), bind(c, name="_MATMUL_r8_t_t") :: matmul_r8_t_t
  interface
    ! Complex single precision: (re, im) pairs, as Fortran stores complex.
    subroutine matmul_c4_n_n(a, b, c, m, k, n, lda, ldb, ldc) bind(c, name="_MATMUL_c4_n_n")
      import :: c_float, c_int64_t
      complex(c_float), intent(in) :: a(*), b(*)
      complex(c_float), intent(out) :: c(*)
      integer(c_int64_t), value :: m, k, n, lda, ldb, ldc
    end subroutine
  end interface
end module

program matmul_example
  use, intrinsic :: iso_c_binding, only: c_double, c_float, c_int64_t
  use morvat_matmul
  implicit none
  ! Sizes above the blocked kernel's tiles, with edges in every dimension.
  integer, parameter :: m = 37, k = 70, n = 29
  real(c_double) :: a(m, k), at(k, m), b(k, n), bt(n, k), c(m, n), want(m, n)
  complex(c_float) :: ca(m, k), cb(k, n), cc(m, n)
  integer :: i, j, failures

  do j = 1, k
    do i = 1, m
      a(i, j) = real(mod(i * 7 + j * 3, 11) - 5, c_double)
    end do
  end do
  do j = 1, n
    do i = 1, k
      b(i, j) = real(mod(i * 5 + j * 2, 9) - 4, c_double)
    end do
  end do
  at = transpose(a)
  bt = transpose(b)
  want = matmul(a, b)
  failures = 0

  call check("_MATMUL_r8_n_n", matmul_r8_n_n, a, b, m)
  call check("_MATMUL_r8_n_t", matmul_r8_n_t, a, bt, m)
  call check("_MATMUL_r8_t_n", matmul_r8_t_n, at, b, k)
  call check("_MATMUL_r8_t_t", matmul_r8_t_t, at, bt, k)

  ca = cmplx(a, -a / 2, kind=c_float)
  cb = cmplx(b / 2, b, kind=c_float)
  cc = (99.0, 99.0)
  call matmul_c4_n_n(ca, cb, cc, int(m, c_int64_t), int(k, c_int64_t), int(n, c_int64_t), &
                     int(m, c_int64_t), int(k, c_int64_t), int(m, c_int64_t))
  if (any(cc /= matmul(ca, cb))) then
    print '(a)', "_MATMUL_c4_n_n differs from the MATMUL intrinsic"
    failures = failures + 1
  end if

  if (failures /= 0) error stop 1
  print '(a)', "MATMUL entry points agree with the MATMUL intrinsic"

contains

  ! Runs one r8 entry point on operands as stored (lda: rows of A as stored)
  ! into a result that starts as garbage, and compares with the intrinsic.
  subroutine check(name, entry, aa, bb, lda)
    character(*), intent(in) :: name
    procedure(matmul_r8) :: entry
    real(c_double), intent(in) :: aa(:, :), bb(:, :)
    integer, intent(in) :: lda
    c = 99
    call entry(aa, bb, c, int(m, c_int64_t), int(k, c_int64_t), int(n, c_int64_t), &
               int(lda, c_int64_t), int(size(bb, 1), c_int64_t), int(m, c_int64_t))
    if (any(c /= want)) then
      print '(a, a)', name, " differs from the MATMUL intrinsic"
      failures = failures + 1
    end if
  end subroutine
end program
