// Test helper: caps the process's address space for a while, so that an allocation of hundreds
// of megabytes fails with std::bad_alloc instead of quietly reserving memory that is never
// touched. Lets a test prove that a lying length in a file or stream allocates nothing.
//
// The cap is the POSIX address-space limit (RLIMIT_AS). Where it cannot be had (Windows; and
// AddressSanitizer reserves terabytes of shadow memory) a test checks the refusal alone:
// TAddressSpaceCap::Available() says which.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_WIN) || defined(__SANITIZE_ADDRESS__)
class TAddressSpaceCap
{
public:
    explicit TAddressSpaceCap(qint64) {}
    static constexpr bool Available() { return false; }
    bool Active() const { return false; }
    static bool Bites() { return false; }
};
#else
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

class TAddressSpaceCap
{
public:
    static constexpr bool Available() { return true; }

    explicit TAddressSpaceCap(qint64 headroom)
    {
        getrlimit(RLIMIT_AS, &m_old);
        long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit cap = m_old;
        cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
        if (m_old.rlim_max != RLIM_INFINITY && cap.rlim_cur > m_old.rlim_max)
            cap.rlim_cur = m_old.rlim_max;
        m_active = pages > 0 && setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~TAddressSpaceCap() { setrlimit(RLIMIT_AS, &m_old); }
    TAddressSpaceCap(const TAddressSpaceCap &) = delete;
    TAddressSpaceCap &operator=(const TAddressSpaceCap &) = delete;

    bool Active() const { return m_active; }

    // True when a gigabyte cannot be had under the cap, i.e. the cap can catch a big allocation.
    static bool Bites()
    {
        try {
            QByteArray probe(qsizetype(1) << 30, Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            return true;
        }
        return false;
    }

private:
    rlimit m_old{};
    bool m_active = false;
};
#endif
