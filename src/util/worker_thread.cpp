/*
 * Holds a pool to one unexpiring thread, cleared before the final wait.
 */
#include "worker_thread.h"

WorkerThread::WorkerThread()
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

WorkerThread::~WorkerThread()
{
    m_pool.clear();
    m_pool.waitForDone();
}
