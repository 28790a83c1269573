/*
 * qkcgopt.h - the optimising second tier of "qkcg": the same C text a unit
 * gave libtcc, compiled with clang's C front end at -O2 and LLVM, and
 * linked into a shared object, all by the compile program qkcgoptc in a
 * process of its own.  The process that asked for it maps the finished
 * object (dlopen) and nothing of clang's or LLVM's ever enters it.
 *
 * The compile runs in a process of its own so that the process that asked
 * for it can end it at any moment (a series that ends, a signal), so that
 * a compile that runs out of memory or crashes ends that process alone
 * (the program goes on running on libtcc's code), and so that clang's and
 * LLVM's libraries and the compile's memory stay out of the process that
 * runs the program.
 *
 * qkcgoptc reads on standard input the names the code may refer to with
 * their addresses in the asking process, then the text:
 *
 *     COUNT\n                       (decimal)
 *     ADDRESS NAME\n  COUNT times   (ADDRESS in hexadecimal, no 0x)
 *     the unit's C text, to the end of the input
 *
 * and exits 0 with the shared object on standard output, or 1 (failed) or
 * 3 (refused, below) with its message there.  The object's code is
 * position-independent and refers to every name it does not define by
 * its absolute address as given (the first entry of a name wins): no
 * name is looked up when it is mapped, a name not given fails the link
 * with "undefined symbol 'NAME'".  Variables the text defines that code
 * may write (static storage with external linkage) are left to the
 * addresses given too: the asking process gives libtcc's copies, so the
 * code of both tiers shares them and a value one tier stored is the one
 * the other reads.  A text that defines such storage with internal
 * linkage (a static variable) cannot share it (libtcc names no such
 * variable) and is refused.
 *
 * A build without clang's libraries or the linker leaves the program out,
 * and every program then runs on libtcc's code alone.
 */
#ifndef QKCGOPT_H
#define QKCGOPT_H

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <unordered_map>

/* The addresses the code's names resolve to, by name. */
using QKCGOptAddresses = std::unordered_map<std::string, uint64_t>;

/* qkcgoptc's work, its exit status: 0 with the result, else with the
 * message in err: 1 the compile failed, 3 the text cannot take the second
 * tier (static data of its own).
 * qkcgopt_compile_object (kernel/cgopt/qkcgopt.cpp): text to a relocatable
 * object; qkcgopt_link_shared (kernel/cgopt/qkcgoptlink.cpp): that object
 * to the shared object, its names resolved by addresses. */
int qkcgopt_compile_object(const char *text, size_t len, std::string &object, std::string &err);
int qkcgopt_link_shared(const std::string &object, const QKCGOptAddresses &addresses, std::string &shared,
                        std::string &err);
#endif

#endif /* QKCGOPT_H */
