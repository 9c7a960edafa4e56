/*
 * Points QUILLMERE_REGISTRY at registry.ini in its own temporary folder, and puts back the value
 * read at construction when destroyed.
 */
#include "support/TempRegistry.h"

TempRegistry::TempRegistry() : m_previous(qgetenv("QUILLMERE_REGISTRY"))
{
    qputenv("QUILLMERE_REGISTRY", m_dir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
}

TempRegistry::~TempRegistry()
{
    qputenv("QUILLMERE_REGISTRY", m_previous);
}
