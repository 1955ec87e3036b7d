// The library feature's public face: Home, the history list, one recording's page and the viewer of
// a recording shared by link, which the frame routes to, and the pieces other screens open (the
// share dialog, the assistant panel).
export { HomeScreen } from './home/HomeScreen';
export { HistoryScreen } from './history/HistoryScreen';
export {
  actionItemsNoneFound,
  canGenerateActionItems,
  canGenerateSummary,
  cleanActionItems,
  cleanSummary,
  hasCleanActionItems,
  hasCleanSummary,
} from './common/cleanRules';
export { RecordingDetailScreen } from './detail/RecordingDetailScreen';
export { SharedRecordingScreen } from './sharedView/SharedRecordingScreen';
export { LocationCard, type LocationCardProps } from './detail/LocationCard';
export { ShareDialog, type ShareDialogProps } from './share/ShareDialog';
export { createShareLink, getShare, uploadAndShare, type ShareLink } from './share/shareApi';
export { getSharedRecording } from './sharedView/viewApi';
export { AskDraviPanel, type AskDraviPanelProps } from './assistant/AskDraviPanel';
export { MarkdownView } from './assistant/MarkdownView';
export { MarkdownLiteText } from './widgets/markdown';
