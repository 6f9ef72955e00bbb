#include "engine/common/ZipFile.h"

struct qenZipOpenEntry {};

qenZipReader::~qenZipReader() {}
qenZipReader* qenZipReader::Open(const char*, bool) { return nullptr; }
void qenZipReader::Close(qenZipReader* reader) { delete reader; }
int qenZipReader::GoToFirstEntry(qenZipReader*) { return ZIP_PARAMERROR; }
int qenZipReader::GoToNextEntry(qenZipReader*) { return ZIP_PARAMERROR; }
int qenZipReader::GetEntryInfo(qenZipReader*, qenZipEntryInfo*, uint32_t*, char*, uint32_t) { return ZIP_PARAMERROR; }
int qenZipReader::OpenEntry(qenZipReader*) { return ZIP_PARAMERROR; }
int64_t qenZipReader::ReadEntry(qenZipReader*, void*, uint64_t) { return ZIP_PARAMERROR; }
int qenZipReader::CloseEntry(qenZipReader*) { return ZIP_PARAMERROR; }
int qenZipReader::GoToEntryAt(uint64_t) { return ZIP_PARAMERROR; }
