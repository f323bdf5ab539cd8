#include "core/ktv_document_load.h"

namespace {
int g_depth = 0;
}

ktv_document_load_scope::ktv_document_load_scope() { ++g_depth; }
ktv_document_load_scope::~ktv_document_load_scope() { --g_depth; }
bool ktv_document_load_scope::active() { return g_depth > 0; }
