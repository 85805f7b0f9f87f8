#pragma once

#include <array>
#include <cmath>
#include <utility>

namespace tessary {

// Solves the normal equations a x = b in place (Gaussian elimination with partial pivoting); false when singular.
template<int N> bool solveNormalEquations(std::array<std::array<double, N>, N>& a, std::array<double, N>& b)
{
    for (int c = 0; c < N; ++c) {
        int pivot = c;
        for (int r = c + 1; r < N; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (std::abs(a[pivot][c]) < 1e-9)
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = 0; r < N; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < N; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = 0; c < N; ++c)
        b[c] /= a[c][c];
    return true;
}

/// A linear least-squares fit of N terms, built one observation at a time.
template<int N> class LeastSquares
{
public:
    void add(const std::array<double, N>& terms, double value)
    {
        for (size_t a = 0; a < N; ++a) {
            for (size_t b = a; b < N; ++b)
                m_ata[a][b] += terms[a] * terms[b];
            m_atb[a] += terms[a] * value;
        }
    }

    /// The coefficients that fit best; false when the observations do not fix them.
    bool solve(std::array<double, N>* coefficients) const
    {
        std::array<std::array<double, N>, N> ata = m_ata;
        for (size_t a = 0; a < N; ++a)
            for (size_t b = 0; b < a; ++b)
                ata[a][b] = ata[b][a];
        *coefficients = m_atb;
        return solveNormalEquations<N>(ata, *coefficients);
    }

private:
    std::array<std::array<double, N>, N> m_ata {};
    std::array<double, N> m_atb {};
};

} // namespace tessary
