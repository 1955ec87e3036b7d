// The hash routes of both windows: the floater's own, sign-in, and the screens behind the sign-in guard.
import { Route, Routes } from 'react-router';

import { AccountScreen, LoginScreen, RegisterScreen } from '../account';
import { ActionItemsScreen } from '../action-items';
import { HistoryScreen, HomeScreen, RecordingDetailScreen, SharedRecordingScreen } from '../library';
import { FloaterWidget, RecordingScreen } from '../recording';
import { AboutScreen, ContactUsScreen, FaqScreen, PrivacyPolicyScreen, SettingsScreen, TermsScreen } from '../settings';
import { RequireAuth } from './guards';
import { MainLayout, PlainLayout } from './layouts';
import { BenchPlainList } from './testHooks';
import { pageConfig } from '../shell';

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/floater" element={<FloaterWidget />} />
      <Route path="/login" element={<LoginScreen />} />
      <Route path="/register" element={<RegisterScreen />} />
      <Route element={<RequireAuth />}>
        <Route element={<MainLayout />}>
          <Route path="/" element={<HomeScreen />} />
          <Route path="/settings" element={<SettingsScreen />} />
        </Route>
        <Route element={<PlainLayout />}>
          <Route path="/recording" element={<RecordingScreen />} />
          <Route path="/account" element={<AccountScreen />} />
          <Route path="/history" element={<HistoryScreen />} />
          <Route path="/recordings/:id" element={<RecordingDetailScreen />} />
          <Route path="/shared/:token" element={<SharedRecordingScreen />} />
          <Route path="/action-items" element={<ActionItemsScreen />} />
          <Route path="/about" element={<AboutScreen />} />
          <Route path="/faqs" element={<FaqScreen />} />
          <Route path="/privacy-policy" element={<PrivacyPolicyScreen />} />
          <Route path="/terms-of-service" element={<TermsScreen />} />
          <Route path="/contact-us" element={<ContactUsScreen />} />
          {pageConfig().testHooks && <Route path="/bench-plain-list" element={<BenchPlainList />} />}
        </Route>
      </Route>
    </Routes>
  );
}
