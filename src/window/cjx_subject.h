// The pages' notification pair. A page that moves the wizard hides itself,
// writes a notification id into its subject half and calls Notify; every
// observer reads the id from the subject and the page that handles it shows
// itself. The observers run synchronously, in the order they were added; the
// payload is valid only during the call. User-interface thread only.
#pragma once

#include <vector>

enum CjxNotification {
  NOTIFY_TYPE_NEXT = 1,       // file-kind page, Next; payload: int* kinds bit set
  NOTIFY_PARTITION_BACK = 2,  // drive page, Back; no payload
  NOTIFY_PARTITION_SCAN = 3,  // drive page, Scan; payload: RecoveryQueryObject*
  NOTIFY_FILE_BACK = 4,       // scan page, Back; no payload
};

class CjxSubject;

class CjxObserver {
 public:
  virtual ~CjxObserver() = default;
  virtual void AcceptMessage(CjxSubject* subject, void* payload) = 0;
};

class CjxSubject {
 public:
  virtual ~CjxSubject() = default;

  // Not owned; the same observer may be added twice and is then told twice.
  void AddObserver(CjxObserver* observer);
  // Removes every entry equal to `observer`.
  void RemoveObserver(CjxObserver* observer);
  virtual void Notify(void* payload);

  int m_message = 0;

 protected:
  std::vector<CjxObserver*> m_observers;
};
