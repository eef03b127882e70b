// A fresh engine for each test: its own Application (installed as the
// process's while it lives), its own ScriptEngine, and no message-box
// answers or records left from before. A test fixture holds one, so nothing
// a test changes reaches the next test.
#pragma once

#include <new>

#include "platform/messagebox.h"
#include "script/engine.h"
#include "shell/application.h"

namespace kiru::test {

// A default Application that ApplicationGet returns while the object lives.
class ScopedApplication {
 public:
  ScopedApplication() : previous_(ApplicationOverride(&application_)) {}
  ~ScopedApplication() { ApplicationOverride(previous_); }
  ScopedApplication(const ScopedApplication&) = delete;
  ScopedApplication& operator=(const ScopedApplication&) = delete;

  Application& Get() { return application_; }
  // Makes the Application anew in its place (references to it stay good).
  void Renew() {
    application_.~Application();
    new (&application_) Application();
  }

 private:
  Application application_;
  Application* previous_;
};

// No answers queued for the headless message boxes and no records of boxes
// shown before, on construction and again on destruction.
class ScopedMessageBoxes {
 public:
  ScopedMessageBoxes() { Clear(); }
  ~ScopedMessageBoxes() { Clear(); }
  ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
  ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

 private:
  static void Clear() {
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
  }
};

// Declare it before everything that uses the engine or the Application, so
// that it is made first and goes last.
struct FreshEngine {
  // For the cases of a table that run one after another in one test: the
  // engine and the Application are made anew in their places (references to
  // them stay good) and the message boxes cleared again.
  void Renew() {
    engine.~ScriptEngine();
    application.Renew();
    new (&engine) ScriptEngine();
    MessageBoxAnswersSet("");
    MessageBoxRecordsTake();
  }

  ScopedApplication application;
  ScopedMessageBoxes boxes;
  Application& app = application.Get();
  ScriptEngine engine;
};

}  // namespace kiru::test
