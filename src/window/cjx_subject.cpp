#include "window/cjx_subject.h"

#include <algorithm>

void CjxSubject::AddObserver(CjxObserver* observer) { m_observers.push_back(observer); }

void CjxSubject::RemoveObserver(CjxObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                    m_observers.end());
}

void CjxSubject::Notify(void* payload) {
  // A copy: an observer may add or remove observers while it is told.
  const std::vector<CjxObserver*> observers = m_observers;
  for (CjxObserver* observer : observers) observer->AcceptMessage(this, payload);
}
