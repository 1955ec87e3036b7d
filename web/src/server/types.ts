// The signed-in account as the server sends it. Every field is kept; these are the ones we read.
export interface UserRecord {
  id?: number | string;
  name?: string;
  email?: string;
  profile_pic_url?: string;
  tandc?: boolean;
  tandc_ts?: string;
  organization_id?: unknown;
  role?: string;
  is_admin?: boolean;
  is_enterprise_admin?: boolean;
  storage_setup_required?: boolean;
  console_url?: string;
  max_recording_minutes?: number;
  recording_warning_minutes?: number;
  [field: string]: unknown;
}
