! The peer a Fortran user would otherwise get: gfortran's own MATMUL
! intrinsic (its run-time library), one routine per type and transposition
! pair, callable from C as gf_matmul_<type>_<a>_<b>(A, B, C, M, K, N).
module matmul_peer
  use iso_c_binding
  implicit none
contains
  subroutine gf_matmul_r4_n_n(a, b, c, m, k, n) bind(C, name="gf_matmul_r4_n_n")
    integer(c_int64_t), value :: m, k, n
    real(c_float), intent(in) :: a(m, k), b(k, n)
    real(c_float), intent(out) :: c(m, n)
    c = matmul(a, b)
  end subroutine
  subroutine gf_matmul_r4_n_t(a, b, c, m, k, n) bind(C, name="gf_matmul_r4_n_t")
    integer(c_int64_t), value :: m, k, n
    real(c_float), intent(in) :: a(m, k), b(n, k)
    real(c_float), intent(out) :: c(m, n)
    c = matmul(a, transpose(b))
  end subroutine
  subroutine gf_matmul_r4_t_n(a, b, c, m, k, n) bind(C, name="gf_matmul_r4_t_n")
    integer(c_int64_t), value :: m, k, n
    real(c_float), intent(in) :: a(k, m), b(k, n)
    real(c_float), intent(out) :: c(m, n)
    c = matmul(transpose(a), b)
  end subroutine
  subroutine gf_matmul_r4_t_t(a, b, c, m, k, n) bind(C, name="gf_matmul_r4_t_t")
    integer(c_int64_t), value :: m, k, n
    real(c_float), intent(in) :: a(k, m), b(n, k)
    real(c_float), intent(out) :: c(m, n)
    c = matmul(transpose(a), transpose(b))
  end subroutine
  subroutine gf_matmul_r8_n_n(a, b, c, m, k, n) bind(C, name="gf_matmul_r8_n_n")
    integer(c_int64_t), value :: m, k, n
    real(c_double), intent(in) :: a(m, k), b(k, n)
    real(c_double), intent(out) :: c(m, n)
    c = matmul(a, b)
  end subroutine
  subroutine gf_matmul_r8_n_t(a, b, c, m, k, n) bind(C, name="gf_matmul_r8_n_t")
    integer(c_int64_t), value :: m, k, n
    real(c_double), intent(in) :: a(m, k), b(n, k)
    real(c_double), intent(out) :: c(m, n)
    c = matmul(a, transpose(b))
  end subroutine
  subroutine gf_matmul_r8_t_n(a, b, c, m, k, n) bind(C, name="gf_matmul_r8_t_n")
    integer(c_int64_t), value :: m, k, n
    real(c_double), intent(in) :: a(k, m), b(k, n)
    real(c_double), intent(out) :: c(m, n)
    c = matmul(transpose(a), b)
  end subroutine
  subroutine gf_matmul_r8_t_t(a, b, c, m, k, n) bind(C, name="gf_matmul_r8_t_t")
    integer(c_int64_t), value :: m, k, n
    real(c_double), intent(in) :: a(k, m), b(n, k)
    real(c_double), intent(out) :: c(m, n)
    c = matmul(transpose(a), transpose(b))
  end subroutine
  subroutine gf_matmul_c4_n_n(a, b, c, m, k, n) bind(C, name="gf_matmul_c4_n_n")
    integer(c_int64_t), value :: m, k, n
    complex(c_float_complex), intent(in) :: a(m, k), b(k, n)
    complex(c_float_complex), intent(out) :: c(m, n)
    c = matmul(a, b)
  end subroutine
  subroutine gf_matmul_c4_n_t(a, b, c, m, k, n) bind(C, name="gf_matmul_c4_n_t")
    integer(c_int64_t), value :: m, k, n
    complex(c_float_complex), intent(in) :: a(m, k), b(n, k)
    complex(c_float_complex), intent(out) :: c(m, n)
    c = matmul(a, transpose(b))
  end subroutine
  subroutine gf_matmul_c4_t_n(a, b, c, m, k, n) bind(C, name="gf_matmul_c4_t_n")
    integer(c_int64_t), value :: m, k, n
    complex(c_float_complex), intent(in) :: a(k, m), b(k, n)
    complex(c_float_complex), intent(out) :: c(m, n)
    c = matmul(transpose(a), b)
  end subroutine
  subroutine gf_matmul_c4_t_t(a, b, c, m, k, n) bind(C, name="gf_matmul_c4_t_t")
    integer(c_int64_t), value :: m, k, n
    complex(c_float_complex), intent(in) :: a(k, m), b(n, k)
    complex(c_float_complex), intent(out) :: c(m, n)
    c = matmul(transpose(a), transpose(b))
  end subroutine
  subroutine gf_matmul_c8_n_n(a, b, c, m, k, n) bind(C, name="gf_matmul_c8_n_n")
    integer(c_int64_t), value :: m, k, n
    complex(c_double_complex), intent(in) :: a(m, k), b(k, n)
    complex(c_double_complex), intent(out) :: c(m, n)
    c = matmul(a, b)
  end subroutine
  subroutine gf_matmul_c8_n_t(a, b, c, m, k, n) bind(C, name="gf_matmul_c8_n_t")
    integer(c_int64_t), value :: m, k, n
    complex(c_double_complex), intent(in) :: a(m, k), b(n, k)
    complex(c_double_complex), intent(out) :: c(m, n)
    c = matmul(a, transpose(b))
  end subroutine
  subroutine gf_matmul_c8_t_n(a, b, c, m, k, n) bind(C, name="gf_matmul_c8_t_n")
    integer(c_int64_t), value :: m, k, n
    complex(c_double_complex), intent(in) :: a(k, m), b(k, n)
    complex(c_double_complex), intent(out) :: c(m, n)
    c = matmul(transpose(a), b)
  end subroutine
  subroutine gf_matmul_c8_t_t(a, b, c, m, k, n) bind(C, name="gf_matmul_c8_t_t")
    integer(c_int64_t), value :: m, k, n
    complex(c_double_complex), intent(in) :: a(k, m), b(n, k)
    complex(c_double_complex), intent(out) :: c(m, n)
    c = matmul(transpose(a), transpose(b))
  end subroutine
end module matmul_peer
