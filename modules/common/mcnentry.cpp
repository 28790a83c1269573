// mcnentry.cpp - the module entry of every procedure module: mcn_main keeps
// the host vector and hands the kernel the image-information record, whose
// one module table (MCN_MODULE, in the module's own source) names the
// module, its kind and its handler; qkvercn1 hands out the version record.
#include <cstring>
#include <string>

#include "modules/common/mcn.h"
#include "base/buildstamp.h"

extern "C" {
void **mcn_hostvec = nullptr;
uint64_t mcn_moddata = 0;
QKHandle *mcn_khandle = nullptr;
}

namespace {

// Build data: release, build identifier, date and time stamps come from the
// compile of this file; no part of the system reads them.
constexpr buildstamp::Stamp kStamp = buildstamp::stamp(__DATE__, __TIME__);
constexpr char kBuildId[] = "QKPROC0000000001";      // 16 characters
constexpr char kBranch[] = "main";
constexpr char kBuildTag[] = "qk";
constexpr char kIdent[] = "qk-procedure-module";     // 19 characters
constexpr char kPlatform[] = "LIN64";                 // 5 characters
constexpr char kNotice[] = "Procedure module of the qk system.";

// 65-character texts whose blanks an update overwrites in place: writable.
char hotfix[] = "QOR_VERSION_HOTFIX_NUMBER=                                       ";
char imageDesc[] = "VERCON_IMAGE_DESCRIPTION=                                        ";
static_assert(sizeof(kBuildId) == 17 && sizeof(kIdent) == 20 && sizeof(kPlatform) == 6);
static_assert(sizeof(hotfix) == 66 && sizeof(imageDesc) == 66, "65 characters and a NUL");

constexpr QKImageInfo makeInfo() {
    QKImageInfo r{};
    std::char_traits<char>::copy(r.marker, QK_IMAGE_MARKER, sizeof(QK_IMAGE_MARKER));
    r.magic = QK_IMAGE_MAGIC;
    r.eight = 8;
    std::char_traits<char>::copy(r.release, "V.01", 5);
    std::char_traits<char>::copy(r.build, kBuildId, sizeof(kBuildId));
    std::char_traits<char>::copy(r.date, __DATE__, 12);
    std::char_traits<char>::copy(r.revision, "001", 4);
    return r;
}

} // namespace

// Not constexpr as a whole: the pointer members refer to objects of this
// module, which the loader relocates.
static QKImageInfo imageInfo = [] {
    QKImageInfo r = makeInfo();
    r.tables = r.list;
    r.list[0] = &mcn_module_table;
    r.list[1] = nullptr;
    r.notice = kNotice;
    const void **w = r.version.words;
    w[0] = kBuildId;
    w[1] = kBranch;
    w[2] = "";
    w[3] = reinterpret_cast<const void *>(static_cast<uintptr_t>(kStamp.epoch));
    w[4] = "cmp";
    w[5] = kBuildTag;
    w[6] = "cmp";
    w[7] = kIdent;
    w[8] = "";
    w[9] = "version";
    w[10] = "::";
    w[11] = "";
    w[12] = hotfix;
    w[13] = "";
    w[14] = imageDesc;
    w[15] = kPlatform;
    w[16] = kStamp.text;
    return r;
}();

extern "C" const QKImageInfo *mcn_main(void **hostvec, uint64_t moddata) {
    mcn_hostvec = hostvec;
    mcn_moddata = moddata;
    mcn_khandle = hostvec ? static_cast<QKHandle *>(hostvec[QKHV_KHANDLE]) : nullptr;
    return &imageInfo;
}

// May run before mcn_main: reads only the record.
extern "C" int qkvercn1(void *buffer) {
    std::memcpy(buffer, &imageInfo.version, sizeof(QKVersionRecord));
    return 0;
}

extern "C" QKHostTask *mcn_task(void) {
    void **hv = mcn_hostvec;
    if (!hv || hv[QKHV_TASKMODE]) return nullptr;
    auto *rec = static_cast<QKHostTask *>(hv[QKHV_TASKCELL]);
    void *cell = hv[QKHV_THREADCELL] ? *static_cast<void **>(hv[QKHV_THREADCELL]) : (rec ? rec->cell : nullptr);
    if (cell == reinterpret_cast<void *>(1)) return rec;
    return static_cast<QKHostTask *>(cell);
}

extern "C" QKHostPool *mcn_taskpool(void) {
    QKHostTask *t = mcn_task();
    return t ? t->pool : nullptr;
}
