/*
 * Starts the controller's start-up from two facts, whether the last run crashed and whether the
 * library failed to open, lending it the reporter.
 */
#include "main/widgets/AppDelegate.h"

#include "main/widgets/AppController.h"
#include "main/widgets/FeedbackReporter.h"

AppDelegate::AppDelegate(AppController& controller, FeedbackReporter* reporter)
    : appController(controller),
      reporter(reporter != nullptr ? *reporter : FeedbackReporter::sharedReporter()) {}

void AppDelegate::start() {
    appController.startUp(
        StartupSequence(reporter.previousRunCrashed(), !appController.libraryReading().opened),
        &reporter);
}
